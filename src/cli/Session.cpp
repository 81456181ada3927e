/*
 * Sets up what a command works with: a prompter answering from presets, --yes or the input, a
 * started Workbench, and the lookup that turns an ENTRY argument into the entry as the list spells
 * it. resolve reads the list afresh, passes it to findEntry and prints the reason when it fails,
 * so callers need only return the error kind. Paths are compared in absolute form, but the listed
 * text is what comes back, since rules are loaded by it.
 */
#include "Session.h"

#include "app/Files.h"
#include "rules/ImportRule.h"
#include "app/Ini.h"
#include "net/PasswordMask.h"
#include "rules/SourceList.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

bool CliPrompter::ask(const QString& text)
{
    m_io.err << maskPasswords(text) << "\n";
    bool answer = m_yes;
    // A preset for exactly this text comes before --yes, so a preset No holds even then. At the
    // end of the input readLine gives a null string, which counts as No.
    if (m_answers.contains(text)) {
        answer = m_answers.value(text);
    } else if (!m_yes && m_io.in) {
        m_io.err << "(y/N) " << Qt::flush;
        const QString line = m_io.in->readLine().trimmed().toLower();
        answer = line == u"y" || line == u"yes" || line == u"是";
    }
    m_io.err << (answer ? "→ 是" : "→ 否") << "\n";
    return answer;
}

std::optional<QString> CliPrompter::input(const QString& prompt, const QString&)
{
    m_io.err << prompt << "\n";
    return m_input;
}

QString absoluteFolder(const QString& folder, const QString& base)
{
    if (isAbsolutePath(folder))
        return folder;
    // With base C:\app, ..\tdx becomes C:\tdx; an absolute folder was returned above as typed, not
    // cleaned.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(toQtPath(base)).absoluteFilePath(toQtPath(folder))));
}

QString entryKey(const QString& entry)
{
    if (SourceEntry::isWeb(entry))
        return entry;
    return QDir::cleanPath(QFileInfo(toQtPath(entry)).absoluteFilePath());
}

std::optional<QString> findEntry(const QStringList& entries, const QString& argument, const QString& appFolder)
{
    // The exact text comes first, so a web entry typed with its password is found even when
    // another differs from it only there.
    if (entries.contains(argument))
        return argument;
    // An entry as list and every other printed text show it, its password masked: that one
    // entry, unless two differ only in their passwords.
    if (SourceEntry::isWeb(argument)) {
        std::optional<QString> shown;
        for (const QString& entry : entries) {
            if (maskPasswords(entry) == argument) {
                if (shown)
                    return std::nullopt;
                shown = entry;
            }
        }
        return shown;
    }
    if (argument.isEmpty())
        return std::nullopt;
    const QString key = entryKey(argument);
    // One key per entry, at the same index; a web entry holds its place with an empty string,
    // which both loops skip.
    QStringList listedKeys;
    for (const QString& entry : entries)
        listedKeys.append(SourceEntry::isWeb(entry) ? QString() : entryKey(resolveInAppFolder(appFolder, entry)));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!listedKeys.at(i).isEmpty() && listedKeys.at(i) == key)
            return entries.at(i);
    }
    // The file system's own comparison: letter case on Windows, links to the same file.
    const QFileInfo file(key);
    // Reached only when no key matched as text, so an exact path anywhere in the list wins over
    // another spelling of the same file. A file that does not exist can be matched by its text
    // alone.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!listedKeys.at(i).isEmpty() && file.exists() && QFileInfo(listedKeys.at(i)) == file)
            return entries.at(i);
    }
    return std::nullopt;
}

QString newEntry(const QString& argument)
{
    if (SourceEntry::isWeb(argument))
        return argument;
    return QDir::toNativeSeparators(entryKey(argument));
}

// Members are built in the order they are declared: prompter must stay ahead of bench, which takes
// it in its constructor.
Session::Session(const Globals& g, Io& io, QTextStream& messages)
    : globals(g), prompter(messages, io, g.yes), bench(g.appFolder, prompter)
{
    bench.startUp(g.tdxFolder);
}

Result<QStringList> Session::listedEntries() const
{
    return readSourceListFile(bench.appFolder());
}

Result<QString, ExitCode> Session::resolve(const QString& argument, Io& io) const
{
    const Result<QStringList> listed = listedEntries();
    if (!listed) {
        io.err << listed.error() << "\n";
        return fail(kFailure, listed.error());
    }
    if (const auto entry = findEntry(*listed, argument, bench.appFolder()))
        return *entry;
    reportNotListed(argument, io);
    return fail(kUsage, argument);
}

void reportNotListed(const QString& argument, Io& io)
{
    io.err << "korvesta-cli: not in the source list: " << maskPasswords(argument) << "\n"
           << "  ('korvesta-cli list' shows the list; a path is matched by its absolute form)\n";
}

} // namespace korvesta::cli
