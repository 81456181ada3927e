#include "SourceListEditor.h"

#include "Prompter.h"
#include "rules/SourceList.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kCrLf = u"\r\n"_s;

QString entryQuestion(const QString& question, const QString& shown)
{
    return question + kCrLf + kCrLf + shown + u" "_s + kCrLf + kCrLf + u"导入规则"_s;
}

} // namespace

SourceListEditor::SourceListEditor(const QString& appFolder, Prompter& prompter, QObject* parent)
    : QObject(parent), m_appFolder(appFolder), m_prompter(&prompter)
{
}

void SourceListEditor::load()
{
    m_hiddenEntries.clear();
    m_entries = loadSourceList(m_appFolder, &m_hiddenEntries);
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
    QStringList entries = m_entries;
    for (const QString& hidden : std::as_const(m_hiddenEntries)) {
        if (!entries.contains(hidden))
            entries.append(hidden);
    }
    Status saved = saveSourceList(m_appFolder, entries);
    m_saveError = saved.error();
    if (!saved)
        m_prompter->inform(saved.error());
    return saved;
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
        case ListCommand::DeleteTicked:
            for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
                if (!m_ticks.at(i))
                    continue;
                if (!m_prompter->ask(entryQuestion(u"是否删除文件"_s, m_entries.at(i))))
                    continue;
                removeAt(i);
                (void)save(); // a failure has been told
            }
            break;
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
