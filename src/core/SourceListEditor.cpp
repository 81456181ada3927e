#include "SourceListEditor.h"

#include "Prompter.h"
#include "rules/SourceList.h"

#include <QHash>
#include <QSet>

#include <utility>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kCrLf = u"\r\n"_s;

QString entryQuestion(const QString& question, const QString& shown)
{
    return question + kCrLf + kCrLf + shown + u" "_s + kCrLf + kCrLf + u"导入规则"_s;
}

// Only the list entry goes: the question must not sound as if the file went with it.
QString removalQuestion(const QString& entry)
{
    return u"是否从列表中删除选中的源（文件和已保存的规则不会被删除）"_s + kCrLf + kCrLf + entry;
}

} // namespace

SourceListEditor::SourceListEditor(const QString& appFolder, Prompter& prompter, QObject* parent)
    : QObject(parent), m_appFolder(appFolder), m_prompter(&prompter)
{
}

void SourceListEditor::load()
{
    m_hiddenEntries.clear();
    const Result<QStringList> read = readSourceListFile(m_appFolder);
    // Shown empty; a save reads the file again, so its entries are not lost.
    if (!read)
        m_prompter->inform(read.error());
    m_fileEntries = read.valueOr({});
    m_entries = shownEntries(m_appFolder, m_fileEntries, &m_hiddenEntries);
    m_ticks = QList<bool>(m_entries.size(), false);
    m_current = -1;
    emit changed();
}

void SourceListEditor::setTicked(int index, bool ticked)
{
    if (index < 0 || index >= m_ticks.size())
        return;
    m_ticks[index] = ticked;
    emit changed();
}

bool SourceListEditor::setCurrent(int index)
{
    if (index < 0 || index >= m_entries.size())
        return false;
    m_current = index;
    emit changed();
    return true;
}

void SourceListEditor::removeAt(int index)
{
    m_entries.removeAt(index);
    m_ticks.removeAt(index);
    if (m_current == index)
        m_current = -1;
    else if (m_current > index)
        --m_current;
}

bool SourceListEditor::putFirst(const QString& entry, const QString& question)
{
    for (int i = 0; i < m_entries.size();) {
        if (m_entries.at(i) != entry) {
            ++i;
            continue;
        }
        if (!m_prompter->ask(question))
            return false;
        removeAt(i);
    }
    m_entries.prepend(entry);
    m_ticks.prepend(false);
    if (m_current >= 0)
        ++m_current;
    return true;
}

Status SourceListEditor::save()
{
    // entries not shown stay in the file: a file missing today may be back tomorrow
    QStringList wanted = m_entries;
    for (const QString& hidden : std::as_const(m_hiddenEntries)) {
        if (!wanted.contains(hidden))
            wanted.append(hidden);
    }
    const QSet<QString> known(m_fileEntries.cbegin(), m_fileEntries.cend());
    const QSet<QString> ours(wanted.cbegin(), wanted.cend());
    const Result<QStringList> written = updateSourceList(m_appFolder, [&](const QStringList& now) {
        // What changed in the file since it was read here is another run's doing: the entries
        // it removed stay gone, and those it added keep their place above the older entries,
        // below what was put first here.
        QStringList theirs;
        for (const QString& entry : now) {
            if (!known.contains(entry) && !ours.contains(entry))
                theirs.append(entry);
        }
        const QSet<QString> present(now.cbegin(), now.cend());
        QStringList merged;
        for (const QString& entry : std::as_const(wanted)) {
            if (!known.contains(entry)) {
                merged.append(entry);
            } else if (present.contains(entry)) {
                merged += std::exchange(theirs, {});
                merged.append(entry);
            }
        }
        return merged + theirs;
    });
    m_saveError = written.error();
    if (!written) {
        m_prompter->inform(written.error());
        return fail(written.error());
    }
    m_fileEntries = *written;
    adopt(m_fileEntries);
    return {};
}

void SourceListEditor::adopt(const QStringList& fileEntries)
{
    QHash<QString, bool> ticks;
    for (int i = 0; i < m_entries.size(); ++i)
        ticks.insert(m_entries.at(i), m_ticks.at(i));
    const QString current = m_current >= 0 ? m_entries.at(m_current) : QString();
    const QSet<QString> hidden(m_hiddenEntries.cbegin(), m_hiddenEntries.cend());
    QStringList entries;
    m_hiddenEntries.clear();
    for (const QString& entry : fileEntries) {
        // what this list shows stays shown; an entry new to it is shown as at start-up
        if (ticks.contains(entry) || (!hidden.contains(entry) && isShownEntry(m_appFolder, entry)))
            entries.append(entry);
        else
            m_hiddenEntries.append(entry);
    }
    m_entries = entries;
    m_ticks.clear();
    for (const QString& entry : std::as_const(m_entries))
        m_ticks.append(ticks.value(entry));
    m_current = current.isEmpty() ? -1 : int(m_entries.indexOf(current));
}

void SourceListEditor::apply(ListCommand command)
{
    m_busy = true;
    if (!m_entries.isEmpty()) {
        switch (command) {
        case ListCommand::SelectAll:
            m_ticks.fill(true);
            break;
        case ListCommand::Invert:
            for (bool& tick : m_ticks)
                tick = !tick;
            break;
        case ListCommand::DeleteTicked: {
            // By entry, not by place: a save shows what another run added meanwhile.
            QStringList ticked;
            for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
                if (m_ticks.at(i))
                    ticked.append(m_entries.at(i));
            }
            for (const QString& entry : std::as_const(ticked)) {
                const qsizetype at = m_entries.indexOf(entry);
                if (at < 0 || !m_ticks.at(at) || !m_prompter->ask(removalQuestion(entry)))
                    continue;
                removeAt(int(at));
                (void)save(); // a failure has been told
            }
            break;
        }
        }
        emit changed();
    }
    m_busy = false;
}

std::optional<Status> SourceListEditor::addFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return std::nullopt;
    for (const QString& path : paths) {
        if (!putFirst(path, entryQuestion(u"该文件已存在是否需要替换"_s, path))) {
            emit changed();
            return std::nullopt;
        }
    }
    Status saved = save();
    emit changed();
    return saved;
}

std::optional<Status> SourceListEditor::addWebEntry(const QString& entry)
{
    if (!putFirst(entry, entryQuestion(u"该规则已存在是否需要替换"_s, SourceEntry::address(entry))))
        return std::nullopt;
    emit changed();
    return save();
}

} // namespace korvesta
