#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>
#include <vector>

namespace korvesta::cli {

struct Globals
{
    QString appFolder;
    std::optional<QString> tdxFolder;
    bool yes = false;
};

struct Io
{
    QTextStream& out;
    QTextStream& err;
};

class Command
{
public:
    virtual ~Command() = default;
    virtual QString name() const = 0;
    virtual QString usage() const = 0;
    // Exit code: 0 success, 1 the operation reported a failure, 2 usage error.
    virtual int execute(const Globals& globals, QStringList args, Io& io) = 0;
};

const std::vector<std::unique_ptr<Command>>& allCommands();

// The notation of separators and markers on the command line: \r, \n, \t and \\.
QString decodeNotation(const QString& text);
QString encodeNotation(const QString& text);

} // namespace korvesta::cli
