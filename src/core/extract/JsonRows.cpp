/*
 * Parses a JSON text, follows a dotted path down to an array and turns each element of it into a
 * row of text cells. The keys of all the array's objects are gathered before the first row is
 * built, so rows made from objects share one column layout. A bad text or path comes back as a
 * failed result with its message, and nothing is kept between calls. A second function writes one
 * row out as numbered cells for display.
 */
#include "extract/JsonRows.h"

#include "extract/TextNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// A missing key arrives here as Undefined and ends, like null, as an empty text, which lets rowOf
// pass on object.value() without testing for the key first.
QString cellText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // integers stay exact; others read back as the same number
        const QVariant number = value.toVariant();
        // Through numberText, 9007199254740993 would come out as 9.00719925474099E+15, since that
        // keeps fifteen digits.
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return numberText(value.toDouble());
    }
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// Every key of the array's objects, in the order an object keeps its keys.
QJsonObject keysOfAll(const QJsonArray& array)
{
    // Used as a sorted set: the null values are mere placeholders, and only the keys and their
    // order count.
    QJsonObject keys;
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!keys.contains(it.key()))
                keys.insert(it.key(), QJsonValue());
        }
    }
    return keys;
}

// An object gives a cell for each key of all objects, so that a row without one key does not move
// the cells after it.
JsonRow rowOf(const QJsonValue& element, const QJsonObject& allKeys)
{
    JsonRow row;
    if (element.isObject()) {
        const QJsonObject object = element.toObject();
        row.reserve(allKeys.size());
        // an object with as many keys has them all, in the same order
        if (object.size() == allKeys.size()) {
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                row.append({it.key(), cellText(it.value())});
        } else {
            // For [{"a":1},{"a":2,"b":3}] the first object lands here and gives "1" and "", so b
            // stays cell 1 in both rows.
            for (auto it = allKeys.constBegin(); it != allKeys.constEnd(); ++it)
                row.append({it.key(), cellText(object.value(it.key()))});
        }
    } else if (element.isArray()) {
        for (const QJsonValue& item : element.toArray())
            row.append({QString(), cellText(item)});
    } else {
        // A bare value still makes a row of one cell, so row numbers match the element numbers of
        // the array.
        row.append({QString(), cellText(element)});
    }
    return row;
}

} // namespace

Result<QList<JsonRow>> readJsonRows(const QString& text, const QString& path)
{
    const QString body = text.trimmed();
    if (body.isEmpty())
        return fail(u"JSON无法解析（正文为空）"_s);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    // The offset counts UTF-8 bytes of the trimmed body, not characters of the text passed in;
    // adding 1 makes the first byte number 1.
    if (document.isNull())
        return fail(u"JSON无法解析（%1，第 %2 字节）"_s.arg(parseError.errorString()).arg(parseError.offset + 1));
    QJsonValue at = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    QStringList steps = path.trimmed().split(u'.', Qt::SkipEmptyParts);
    if (!steps.isEmpty() && steps.first() == u"$"_s)
        steps.removeFirst();
    QString walked;
    for (const QString& step : steps) {
        walked += walked.isEmpty() ? step : u'.' + step;
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        // The key test comes first, so a step like "0" can also name a key of an object. In
        // "data.0.rows" it follows an array and picks its first item; an index outside the array
        // fails.
        if (at.isObject() && at.toObject().contains(step)) {
            at = at.toObject().value(step);
        } else if (at.isArray() && isIndex && index >= 0 && index < at.toArray().size()) {
            at = at.toArray().at(index);
        } else {
            return fail(u"JSON路径 %1 找不到 %2"_s.arg(path, walked));
        }
    }
    // An empty array passes and gives an empty list, which is a success and not a failure.
    if (!at.isArray())
        return fail(u"JSON路径 %1 不是数组"_s.arg(path));
    const QJsonArray array = at.toArray();
    const QJsonObject allKeys = keysOfAll(array);
    QList<JsonRow> rows;
    rows.reserve(array.size());
    for (const QJsonValue& element : array)
        rows.append(rowOf(element, allKeys));
    return rows;
}

QString jsonRowPreview(const JsonRow& row)
{
    QString text;
    for (qsizetype i = 0; i < row.size(); ++i) {
        text += u'[' + QString::number(i) + u']';
        if (!row[i].key.isEmpty())
            text += row[i].key + u':';
        text += row[i].text + u' ';
    }
    return text;
}

} // namespace korvesta
