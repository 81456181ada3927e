#pragma once

#include "app/Result.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

namespace korvesta {

class Prompter;

// The three buttons under the source list: 全选, 反选, 删除选中.
enum class ListCommand { SelectAll, Invert, DeleteTicked };

// The source list of the window (文件列表): its entries, their ticks, the current entry, the
// commands on them, and the list file they are kept in. What a selected entry loads is the
// Workbench's business; this object only knows the list.
class SourceListEditor : public QObject
{
    Q_OBJECT
public:
    SourceListEditor(const QString& appFolder, Prompter& prompter, QObject* parent = nullptr);

    void setPrompter(Prompter& prompter) { m_prompter = &prompter; }
    // The list file as at start-up: nothing ticked, no entry current.
    void load();

    QStringList entries() const { return m_entries; }
    QString entry(int index) const { return m_entries.value(index); } // empty outside the list
    bool isTicked(int index) const { return m_ticks.value(index); }
    void setTicked(int index, bool ticked);
    int current() const { return m_current; } // -1: none
    // False for an index outside the list.
    bool setCurrent(int index);
    // While a command runs, a selection loads no rule and a test import does nothing.
    bool busy() const { return m_busy; }

    void apply(ListCommand command);
    // Dropped files go first, in their order. nullopt when the file was not written: no paths, or
    // a replacement was declined (what was put first before it stays shown).
    std::optional<Status> addFiles(const QStringList& paths);
    // 添加网址: the web entry goes first; nullopt when its replacement was declined.
    std::optional<Status> addWebEntry(const QString& entry);

    // Writes the list file, keeping what another run changed in it since this list was read: its
    // new entries come first, the entries it removed go. A failure is told to the user and kept
    // for saved().
    Status save();
    bool saved() const { return m_saveError.isEmpty(); }

signals:
    // Entries, ticks or the current entry changed.
    void changed();

private:
    // An equal entry goes only when the user agrees to replace it, asked once for each.
    bool putFirst(const QString& entry, const QString& question);
    void removeAt(int index);
    // Shows the entries the list file holds now, each keeping its tick; new ones unticked.
    void adopt(const QStringList& fileEntries);

    QString m_appFolder;
    Prompter* m_prompter;
    QStringList m_entries;
    QStringList m_hiddenEntries; // in the list file but not shown: their files were missing
    QStringList m_fileEntries;   // the list file as last read or written here
    QList<bool> m_ticks;
    int m_current = -1;
    bool m_busy = false;
    QString m_saveError;
};

} // namespace korvesta
