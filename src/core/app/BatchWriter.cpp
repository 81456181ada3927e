#include "app/BatchWriter.h"

#include "app/Durability.h"
#include "app/Files.h"
#include "app/Parallel.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr QStringView kStagingMark = u".kvstage-";

// Staging files of the writers alive in this process: a leftover check must not take them for
// those of a killed run with the same process id.
QMutex liveMutex;
QSet<QString>& liveStagingFiles()
{
    static QSet<QString> live;
    return live;
}

void setLive(const QString& path, bool live)
{
    const QMutexLocker lock(&liveMutex);
    if (live)
        liveStagingFiles().insert(path);
    else
        liveStagingFiles().remove(path);
}

bool isLive(const QString& path)
{
    const QMutexLocker lock(&liveMutex);
    return liveStagingFiles().contains(path);
}

// The folders swept of killed runs' staging files by this process.
QMutex sweptMutex;
QSet<QString>& sweptFolders()
{
    static QSet<QString> swept;
    return swept;
}

// The first write of this process into a folder removes what killed runs left there: beside
// the settings, the catalogue and the string data file as beside every other file we write.
void sweepOnce(const QString& target)
{
    const QString folder = QDir::cleanPath(QFileInfo(target).absolutePath());
    {
        const QMutexLocker lock(&sweptMutex);
        if (sweptFolders().contains(folder))
            return;
    }
    BatchWriter::removeLeftovers(folder);
}

// The process id a staging name carries, or -1 when the name is not one of ours.
qint64 stagingOwner(QStringView fileName)
{
    const qsizetype mark = fileName.lastIndexOf(kStagingMark);
    if (mark <= 0)
        return -1;
    const QStringView rest = fileName.sliced(mark + kStagingMark.size());
    const qsizetype dash = rest.indexOf(u'-');
    if (dash <= 0 || dash > 10 || dash == rest.size() - 1 || rest.size() - dash - 1 > 13)
        return -1;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isLetter = [&](QChar c) { return isDigit(c) || (c >= u'a' && c <= u'z'); };
    const QStringView pid = rest.first(dash);
    const QStringView letters = rest.sliced(dash + 1);
    if (!std::all_of(pid.begin(), pid.end(), isDigit) ||
        !std::all_of(letters.begin(), letters.end(), isLetter))
        return -1;
    return pid.toLongLong();
}

QString newStagingName(const QString& target)
{
    static const QString pid = QString::number(currentProcessId());
    return target + kStagingMark.toString() + pid + u'-' +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Creates a staging file beside the target that no one else can be using: a fresh name, created
// exclusively, so two writers (or a leftover of a killed run) never share one.
Status openTemporary(const QString& target, QFile& file)
{
    sweepOnce(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = newStagingName(target);
        file.setFileName(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            setLive(name, true);
            keepPermissions(target, file);
            return {};
        }
        if (!QFileInfo::exists(name))
            break;
    }
    return fail(file.errorString());
}

void removeStaging(const QString& name)
{
    QFile::remove(name);
    setLive(name, false);
}

// Closes a written staging file, removing it when any write or the close failed.
Status finish(QFile& file)
{
    file.flush();
    file.close();
    if (file.error() == QFileDevice::NoError)
        return {};
    const QString reason = file.errorString();
    removeStaging(file.fileName());
    return fail(reason);
}

} // namespace

BatchWriter::~BatchWriter()
{
    for (const Item& item : std::as_const(m_items))
        removeStaging(item.temp);
}

void BatchWriter::add(const QString& target, const QString& temp)
{
    const QMutexLocker lock(&m_mutex);
    m_items.append({target, temp});
}

bool BatchWriter::isEmpty() const
{
    const QMutexLocker lock(&m_mutex);
    return m_items.isEmpty() && m_appends.isEmpty();
}

Status BatchWriter::stage(const QString& path, const QByteArray& bytes)
{
    QFile temp;
    if (Status opened = openTemporary(path, temp); !opened)
        return opened;
    if (Status written = writeAllBytes(temp, bytes.constData(), bytes.size()); !written) {
        temp.close();
        removeStaging(temp.fileName());
        return written;
    }
    if (Status finished = finish(temp); !finished)
        return finished;
    add(path, temp.fileName());
    return {};
}

Status BatchWriter::stageOpen(const QString& path, QFile& file)
{
    if (Status opened = openTemporary(path, file); !opened)
        return opened;
    add(path, file.fileName());
    return {};
}

Status BatchWriter::linkOrStage(const QString& existing, const QString& to, const QByteArray& bytes)
{
    if (linkFile(existing, to))
        return {};
    return stage(to, bytes);
}

Status BatchWriter::stageAppend(const QString& path, const FileStamp& stamp, const QByteArray& bytes)
{
    const QMutexLocker lock(&m_mutex);
    m_appends.append({path, stamp, bytes});
    return {};
}

QList<BatchWriter::Failure> BatchWriter::commit(const std::function<void(const QString& target)>& moved)
{
    const QMutexLocker lock(&m_mutex);
    QList<Failure> failures;
    QStringList temps;
    temps.reserve(m_items.size());
    for (const Item& item : std::as_const(m_items))
        temps.append(item.temp);

    // Moving content that may not be on disk yet could leave a target empty after a power
    // loss, so a failed flush moves nothing, and adds nothing either.
    const Status flushed = temps.isEmpty() ? Status() : fileOperations().flush(temps);
    for (const Item& item : std::as_const(m_items)) {
        const Status done = flushed ? moveOver(item.temp, item.target) : flushed;
        if (done) {
            setLive(item.temp, false);
            if (moved)
                moved(item.target);
            continue;
        }
        failures.append({item.target, done.error()});
        removeStaging(item.temp);
    }
    m_items.clear();
    if (!flushed) {
        for (const Append& append : std::as_const(m_appends))
            failures.append({append.target, flushed.error()});
    } else if (!m_appends.isEmpty()) {
        failures += commitAppends(moved);
    }
    m_appends.clear();
    return failures;
}

QList<BatchWriter::Failure> BatchWriter::commitAppends(const std::function<void(const QString& target)>& moved)
{
    // What an append came to: the bytes added; refused before anything was written; failed, the
    // file as it was; failed, and the file keeps part of the bytes since it could not be cut back.
    enum class Outcome : quint8 { Added, Refused, Failed, FailedChanged };
    struct Done
    {
        Outcome outcome = Outcome::Added;
        QString reason;
    };
    // A file that took some of the bytes goes back to its old length; one that cannot stays changed.
    const auto cutBack = [](const Append& append, Done& done) {
        done.outcome = Outcome::Failed;
        if (const Status cut = truncateFile(append.target, append.stamp.size); !cut) {
            done.outcome = Outcome::FailedChanged;
            done.reason += u"，未能恢复原长度 "_s + cut.error();
        }
    };
    std::vector<Done> done(size_t(m_appends.size()));
    // The files differ, and adding to one changes no folder: on the pool.
    parallelFor(m_appends.size(), [&](qsizetype index) {
        const Append& append = m_appends[index];
        Done& result = done[size_t(index)];
        const Result<void, AppendFailure> added = fileOperations().append(append.target, append.stamp, append.bytes);
        if (added)
            return;
        result.reason = added.error();
        if (added.errorKind() == AppendFailure::Refused)
            result.outcome = Outcome::Refused;
        else if (added.errorKind() == AppendFailure::Changed)
            result.outcome = Outcome::Failed;
        else
            cutBack(append, result);
    });
    // Where no append can be made, the file is replaced by its bytes and the new ones, as long as
    // it is still the file that was read.
    BatchWriter replacing;
    QSet<QString> replaced;
    for (qsizetype index = 0; index < m_appends.size(); ++index) {
        if (done[size_t(index)].outcome != Outcome::Refused)
            continue;
        const Append& append = m_appends[index];
        Done& result = done[size_t(index)];
        FileStamp stamp;
        Result<QByteArray> bytes = readFileBytes(append.target, append.stamp.size, &stamp);
        Status staged = !bytes ? Status(fail(bytes.error()))
                        : stamp != append.stamp ? Status(fail(u"文件在读取后被改动"_s))
                                                : replacing.stage(append.target, *bytes + append.bytes);
        if (staged) {
            replaced.insert(append.target);
            result.outcome = Outcome::Added;
        } else {
            result.outcome = Outcome::Failed;
            result.reason = staged.error();
        }
    }
    QHash<QString, QString> notReplaced;
    for (const Failure& failure : replacing.commit())
        notReplaced.insert(failure.path, failure.reason);
    // What was added in place reaches the disk before it counts as written: a write the disk could
    // not take is seen here, not lost later.
    QStringList added;
    for (qsizetype index = 0; index < m_appends.size(); ++index) {
        if (done[size_t(index)].outcome == Outcome::Added && !replaced.contains(m_appends[index].target))
            added.append(m_appends[index].target);
    }
    const Status flushed = added.isEmpty() ? Status() : fileOperations().flush(added);
    QList<Failure> failures;
    for (qsizetype index = 0; index < m_appends.size(); ++index) {
        const Append& append = m_appends[index];
        Done& result = done[size_t(index)];
        if (const auto refused = notReplaced.constFind(append.target); refused != notReplaced.cend()) {
            result.outcome = Outcome::Failed;
            result.reason = *refused;
        } else if (result.outcome == Outcome::Added && !flushed && !replaced.contains(append.target)) {
            result.reason = flushed.error();
            cutBack(append, result);
        }
        if (result.outcome != Outcome::Added)
            failures.append({append.target, result.reason});
        if (moved && (result.outcome == Outcome::Added || result.outcome == Outcome::FailedChanged))
            moved(append.target);
    }
    return failures;
}

bool BatchWriter::isStagingName(QStringView fileName)
{
    return stagingOwner(fileName) >= 0;
}

QString BatchWriter::claimStagingName(const QString& target)
{
    const QString name = newStagingName(target);
    setLive(name, true);
    return name;
}

void BatchWriter::releaseStagingName(const QString& name)
{
    setLive(name, false);
}

int BatchWriter::removeLeftovers(const QString& folder)
{
    static const qint64 self = currentProcessId();
    {
        const QMutexLocker lock(&sweptMutex);
        sweptFolders().insert(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    }
    int removed = 0;
    // A link that happens to carry such a name is not ours. The names are matched here, not by a
    // QDir name filter: that becomes a regular expression, and its per-thread JIT stack crashes a
    // mingw worker thread when the thread ends.
    for (QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
         it.hasNext();) {
        it.next();
        const qint64 owner = stagingOwner(it.fileName());
        if (owner < 0)
            continue;
        const QFileInfo entry = it.fileInfo();
        if (entry.isSymLink() || entry.isJunction())
            continue;
        const QString path = entry.filePath();
        if (owner == self ? isLive(path) : processRunning(owner))
            continue;
        if (entry.isDir()) {
            clearFolder(path);
            if (QDir().rmdir(path))
                ++removed;
        } else if (QFile::remove(path)) {
            ++removed;
        }
    }
    return removed;
}

} // namespace korvesta
