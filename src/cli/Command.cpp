/*
 * Holds what the commands share: looking up option values, writing ready-made UTF-8, composing
 * usage and help texts, and converting the backslash notation. Both forms of writeUtf8 empty the
 * stream's own buffer, write the bytes past it, and then flush the device.
 */
#include "Command.h"

#include <QFileDevice>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

// No value means the option was not given; a flag that was given returns an empty text, so the two
// must not be confused.
std::optional<QString> Arguments::value(const QString& option) const
{
    const auto it = m_values.constFind(option);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

namespace {

// A text stream works on a device or on a string. The string holds UTF-16, so there the bytes are
// decoded, and each piece has to end on a whole character.
void writeBytes(QTextStream& stream, QByteArrayView bytes)
{
    if (QIODevice* device = stream.device())
        device->write(bytes.data(), bytes.size());
    else if (QString* text = stream.string())
        text->append(QString::fromUtf8(bytes));
}

// A file device may hold what it was given, as the stream does when it flushes.
void flushDevice(QTextStream& stream)
{
    if (auto* file = qobject_cast<QFileDevice*>(stream.device()))
        file->flush();
}

} // namespace

void writeUtf8(QTextStream& stream, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    stream.flush();
    writeBytes(stream, bytes);
    flushDevice(stream);
}

// The device is flushed once after the last piece rather than after each, which keeps the number
// of system writes down.
void writeUtf8(QTextStream& stream, const QList<QByteArray>& pieces)
{
    if (pieces.isEmpty())
        return;
    stream.flush();
    for (const QByteArray& piece : pieces)
        writeBytes(stream, piece);
    flushDevice(stream);
}

int usageError(Io& io, const Command& command, const QString& message)
{
    io.err << "korvesta-cli " << command.name() << ": " << message << "\n"
           << "usage: korvesta-cli " << command.name() << ' ' << command.synopsis() << "\n"
           << "Try 'korvesta-cli help " << command.name() << "' for its options.\n";
    return kUsage;
}

// Heads are built first because the column width depends on the longest one. Names h and help
// become "-h, --help", and a value name follows after a space. The second loop relies on heads and
// options having the same indexes.
QString formatOptions(const QList<QCommandLineOption>& options)
{
    QStringList heads;
    qsizetype width = 0;
    for (const QCommandLineOption& option : options) {
        QStringList names;
        for (const QString& name : option.names())
            names << (name.size() == 1 ? u"-"_s : u"--"_s) + name;
        QString head = names.join(u", "_s);
        if (!option.valueName().isEmpty())
            head += u' ' + option.valueName();
        width = std::max(width, head.size());
        heads << head;
    }
    QString text;
    for (qsizetype i = 0; i < options.size(); ++i)
        text += u"  "_s + heads.at(i).leftJustified(width + 2) + options.at(i).description() + u'\n';
    return text;
}

QString commandHelp(const Command& command)
{
    QString text = u"usage: korvesta-cli "_s + command.name() + u' ' + command.synopsis() + u"\n\n"_s
        + command.summary() + u'\n';
    if (!command.details().isEmpty())
        text += u'\n' + command.details() + u'\n';
    const QList<QCommandLineOption> options = command.options();
    if (!options.isEmpty())
        text += u"\noptions:\n"_s + formatOptions(options);
    return text;
}

// Reads left to right and consumes a backslash together with the character after it, so two
// backslashes and an n give a backslash and an n, not a line feed. Unknown pairs such as \x are
// kept as they are.
QString decodeNotation(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has no partner and is kept; the test also keeps the at(++i)
        // below within the text.
        if (c != u'\\' || i + 1 == text.size()) {
            result += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == u'r')
            result += u'\r';
        else if (next == u'n')
            result += u'\n';
        else if (next == u't')
            result += u'\t';
        else if (next == u'\\')
            result += u'\\';
        else
            result += c, result += next;
    }
    return result;
}

// Doubling the backslash makes decodeNotation return the original text. The reverse does not hold:
// \x decodes to itself but is encoded with two backslashes.
QString encodeNotation(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            result += u"\\\\"_s;
        else if (c == u'\r')
            result += u"\\r"_s;
        else if (c == u'\n')
            result += u"\\n"_s;
        else if (c == u'\t')
            result += u"\\t"_s;
        else
            result += c;
    }
    return result;
}

} // namespace korvesta::cli
