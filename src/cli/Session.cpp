#include "Session.h"

#include "app/Files.h"
#include "rules/ImportRule.h"
#include "app/Ini.h"
#include "rules/SourceList.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

bool CliPrompter::ask(const QString& text)
{
    m_io.err << text << "\n";
    bool answer = m_yes;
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

namespace {

bool isAbsolute(const QString& folder)
{
    const QString path = toQtPath(folder);
    // a drive path stays absolute when a settings file written on Windows is read here
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':' && path.at(2) == u'/';
    return drive || QDir::isAbsolutePath(path);
}

} // namespace

QString absoluteFolder(const QString& folder, const QString& base)
{
    if (isAbsolute(folder))
        return folder;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(toQtPath(base)).absoluteFilePath(toQtPath(folder))));
}

std::optional<QString> effectiveTdxFolder(const Globals& globals)
{
    if (globals.tdxFolder)
        return globals.tdxFolder;
    const QString appFolder = makeAppFolder(globals.appFolder);
    const QString stored = readIni(settingsFilePath(appFolder), u"通达信目录"_s, u"目录"_s);
    if (stored.isEmpty())
        return std::nullopt;
    return absoluteFolder(stored, appFolder);
}

QString entryKey(const QString& entry)
{
    if (SourceEntry::isWeb(entry))
        return entry;
    return QDir::cleanPath(QFileInfo(toQtPath(entry)).absoluteFilePath());
}

std::optional<QString> findEntry(const QStringList& entries, const QString& argument)
{
    if (entries.contains(argument))
        return argument;
    if (argument.isEmpty() || SourceEntry::isWeb(argument))
        return std::nullopt;
    const QString key = entryKey(argument);
    for (const QString& entry : entries) {
        if (!SourceEntry::isWeb(entry) && entryKey(entry) == key)
            return entry;
    }
    // The file system's own comparison: letter case on Windows, links to the same file.
    const QFileInfo file(key);
    for (const QString& entry : entries) {
        if (!SourceEntry::isWeb(entry) && file.exists() && QFileInfo(entryKey(entry)) == file)
            return entry;
    }
    return std::nullopt;
}

QString newEntry(const QString& argument)
{
    if (SourceEntry::isWeb(argument))
        return argument;
    return QDir::toNativeSeparators(entryKey(argument));
}

Session::Session(const Globals& g, Io& io, QTextStream& messages)
    : globals(g), prompter(messages, io, g.yes), bench(g.appFolder, prompter)
{
    bench.startUp(effectiveTdxFolder(g));
}

Result<QStringList> Session::listedEntries() const
{
    return readSourceListFile(bench.appFolder());
}

std::optional<QString> Session::resolve(const QString& argument, Io& io) const
{
    const Result<QStringList> listed = listedEntries();
    if (!listed) {
        io.err << listed.error() << "\n";
        return std::nullopt;
    }
    if (const auto entry = findEntry(*listed, argument))
        return entry;
    io.err << "korvesta-cli: not in the source list: " << argument << "\n"
           << "  ('korvesta-cli list' shows the list; a path is matched by its absolute form)\n";
    return std::nullopt;
}

} // namespace korvesta::cli
