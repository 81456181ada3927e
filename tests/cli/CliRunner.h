#pragma once

#include "Cli.h"

#include <QStringList>
#include <QTextStream>

namespace korvesta::test {

// One in-process run of korvesta-cli with its streams captured.
struct CliOutput
{
    int code = 0;
    QString out;
    QString err;
    QStringList outLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

// input answers questions; without it every question not answered by --yes gets No.
inline CliOutput runCliWith(const QStringList& args, const QString* input = nullptr)
{
    CliOutput result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    QString inputText = input ? *input : QString();
    QTextStream in(&inputText);
    cli::Io io{out, err, input ? &in : nullptr};
    result.code = cli::run(QStringList{QStringLiteral("korvesta-cli")} + args, io);
    out.flush();
    err.flush();
    return result;
}

} // namespace korvesta::test
