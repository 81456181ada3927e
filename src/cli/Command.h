#pragma once

#include <QCommandLineOption>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace korvesta::cli {

// Exit codes of every command.
enum ExitCode : int { kSuccess = 0, kFailure = 1, kUsage = 2 };

// The options that stand before (or anywhere after) the command name.
struct Globals
{
    QString appFolder;
    std::optional<QString> tdxFolder; // absolute, in native notation
    bool yes = false;
    bool quiet = false;
};

struct Io
{
    QTextStream& out;
    QTextStream& err;
    // Answers to questions; none means every question not answered by --yes gets No.
    QTextStream* in = nullptr;
};

// What a command was given after its name: positional arguments and option values.
class Arguments
{
public:
    QStringList positional;

    bool isSet(const QString& option) const { return m_values.contains(option); }
    std::optional<QString> value(const QString& option) const;                        // the last one given
    QStringList values(const QString& option) const { return m_lists.value(option); } // every one, in order
    void set(const QString& option, const QString& value) { m_values.insert(option, value); }
    void setAll(const QString& option, const QStringList& values) { m_lists.insert(option, values); }

private:
    QHash<QString, QString> m_values; // flags map to an empty text
    QHash<QString, QStringList> m_lists;
};

class Command
{
public:
    virtual ~Command() = default;
    virtual QString name() const = 0;
    // One line for the command list of --help.
    virtual QString summary() const = 0;
    // What follows the name in a usage line, e.g. "ENTRY [--force]".
    virtual QString synopsis() const = 0;
    // Further lines for "help COMMAND".
    virtual QString details() const { return {}; }
    virtual QList<QCommandLineOption> options() const { return {}; }
    // How many positional arguments the command takes; -1: no upper bound.
    virtual int minArguments() const { return 0; }
    virtual int maxArguments() const { return 0; }
    virtual int execute(const Globals& globals, const Arguments& args, Io& io) = 0;
};

// Lines made as UTF-8 bytes, for one of the streams: a file, a pipe or the console gets the bytes
// in large writes, as they are; the tests' in-memory streams get them as text. What the stream
// holds is written first, so the order stays.
void writeUtf8(QTextStream& stream, QByteArrayView bytes);
void writeUtf8(QTextStream& stream, const QList<QByteArray>& pieces);

// A usage error of a command: the message, a pointer to its help, exit code 2.
int usageError(Io& io, const Command& command, const QString& message);
// Option lines for help texts: "  --name VALUE   description".
QString formatOptions(const QList<QCommandLineOption>& options);
QString commandHelp(const Command& command);

// The notation of separators and markers on the command line: \r, \n, \t and \\.
QString decodeNotation(const QString& text);
QString encodeNotation(const QString& text);

} // namespace korvesta::cli
