#include "app/BatchWriter.h"

#include "app/Durability.h"
#include "app/SafeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// Creates a temporary beside the target that no one else can be using: a fresh name, created
// exclusively, so two writers (or a leftover of a killed run) never share one.
bool OpenTemporary(const QString& target, QFile& file, QString* error)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            target + u".kvtmp"_s + QString::number(QRandomGenerator::global()->generate64(), 36);
        file.setFileName(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(name))
            break;
    }
    if (error)
        *error = file.errorString();
    return false;
}

// Closes a written temporary, removing it when any write or the close failed.
bool Finish(QFile& file, QString* error)
{
    file.flush();
    file.close();
    if (file.error() == QFileDevice::NoError)
        return true;
    if (error)
        *error = file.errorString();
    file.remove();
    return false;
}

} // namespace

BatchWriter::~BatchWriter()
{
    for (const Item& item : std::as_const(m_items))
        QFile::remove(item.temp);
}

bool BatchWriter::stageCopy(const QString& from, const QString& to, QString* error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = from + u": "_s + source.errorString();
        return false;
    }
    QFile temp;
    if (!OpenTemporary(to, temp, error))
        return false;
    // Chunks keep memory flat however big the file is.
    QByteArray chunk(qsizetype(1) << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(chunk.data(), chunk.size());
        if (got < 0) {
            if (error)
                *error = from + u": "_s + source.errorString();
            temp.close();
            temp.remove();
            return false;
        }
        if (got == 0)
            break;
        if (!writeAllBytes(temp, chunk.constData(), got, error)) {
            temp.close();
            temp.remove();
            return false;
        }
    }
    if (!Finish(temp, error))
        return false;
    m_items.append({to, temp.fileName()});
    return true;
}

bool BatchWriter::stage(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile temp;
    if (!OpenTemporary(path, temp, error))
        return false;
    if (!writeAllBytes(temp, bytes.constData(), bytes.size(), error)) {
        temp.close();
        temp.remove();
        return false;
    }
    if (!Finish(temp, error))
        return false;
    m_items.append({path, temp.fileName()});
    return true;
}

QList<BatchWriter::Failure> BatchWriter::commit()
{
    QList<Failure> failures;
    QStringList temps;
    temps.reserve(m_items.size());
    for (const Item& item : std::as_const(m_items))
        temps.append(item.temp);

    // Moving content that may not be on disk yet could leave a target empty after a power
    // loss, so a failed flush moves nothing.
    QString reason;
    const bool flushed = FlushFiles(temps, &reason);
    for (const Item& item : std::as_const(m_items)) {
        if (flushed && moveOver(item.temp, item.target, &reason))
            continue;
        failures.append({item.target, reason});
        QFile::remove(item.temp);
    }
    m_items.clear();
    return failures;
}

} // namespace korvesta
