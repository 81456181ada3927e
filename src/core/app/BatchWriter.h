#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvesta {

// Replaces many files together: every new content goes to a temporary file beside its target,
// all of them are flushed once, then each is renamed over its target. A process killed at any
// moment leaves every target old or new.
class BatchWriter
{
public:
    struct Failure
    {
        QString path;
        QString reason;
    };

    BatchWriter() = default;
    BatchWriter(const BatchWriter&) = delete; // the temporaries have one owner
    BatchWriter& operator=(const BatchWriter&) = delete;
    ~BatchWriter(); // removes temporaries of an uncommitted batch

    // Stages a copy of an existing file (a backup) or new bytes. Returns false with the reason
    // when the temporary file cannot be written; nothing of that path is then committed.
    bool stageCopy(const QString& from, const QString& to, QString* error = nullptr);
    bool stage(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // Flushes and moves everything staged in staging order; returns the paths that failed.
    QList<Failure> commit();
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    struct Item
    {
        QString target;
        QString temp;
    };
    QList<Item> m_items;
};

} // namespace korvesta
