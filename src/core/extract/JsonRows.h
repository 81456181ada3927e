#pragma once

#include "app/Result.h"

#include <QList>
#include <QString>

namespace korvesta {

struct JsonCell
{
    QString key; // empty for the items of an inner array
    QString text;
};
using JsonRow = QList<JsonCell>;

// The rows of a JSON text: every element of the array the dotted path leads to ("result.data";
// a number picks an array item, a leading "$" and empty steps are skipped, "." is the top).
// An object gives a cell for every key any object of the array has, in the order of the keys
// (empty where it has no such key), an array its items; a nested value is its compact JSON
// text, null an empty cell, a number its shortest decimal text. Fails, saying why, when the
// text is no JSON or the path does not lead to an array.
Result<QList<JsonRow>> readJsonRows(const QString& text, const QString& path);

// "[0]code:600000 [1]date:2016-07-22 " for an object, "[0]600000 " for an inner array.
QString jsonRowPreview(const JsonRow& row);

} // namespace korvesta
