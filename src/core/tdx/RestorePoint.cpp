#include "tdx/RestorePoint.h"

#include "app/BatchWriter.h"
#include "app/Files.h"
#include "app/SafeWrite.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kFolderKey = u"通达信目录="_s;

// A path below the signals folder that stays inside it.
bool isInside(const QString& relative)
{
    const QString clean = QDir::cleanPath(relative);
    return !clean.isEmpty() && !QDir::isAbsolutePath(clean) && clean != u".."_s &&
           !clean.startsWith(u"../"_s) && !clean.contains(u':') && !clean.contains(u'\\');
}

// A backup holds one file of TongDaXin's; more is none of ours.
constexpr qint64 kMaxBackupBytes = qint64(1) << 31;

// Removes a folder that was moved aside; what cannot go now keeps its staging name, so a later
// run removes it.
void removeMovedAside(const QString& folder)
{
    clearFolder(folder);
    QDir().rmdir(folder);
    BatchWriter::releaseStagingName(folder);
}

// Moves a folder aside in one step, to a staging name a later run recognises; the name, or why not.
Result<QString> moveAside(const QString& folder)
{
    const QString aside = BatchWriter::claimStagingName(folder);
    if (const Status moved = moveOver(folder, aside); !moved) {
        BatchWriter::releaseStagingName(aside);
        return fail(moved.error());
    }
    return aside;
}

// Clears the restore point in one step, so no backup of it can stay behind for a later restore.
Status clearRestorePoint(const QString& appFolder)
{
    const QString tree = backupTree(appFolder);
    if (!QFileInfo::exists(tree))
        return {};
    const Result<QString> aside = moveAside(tree);
    if (!aside)
        return fail(u"恢复点未能清除 "_s + QDir::toNativeSeparators(tree) + u' ' + aside.error());
    removeMovedAside(*aside);
    return {};
}

} // namespace

NewRestorePoint::~NewRestorePoint()
{
    finish();
}

Status NewRestorePoint::begin(const QString& appFolder, const QString& tdxFolder)
{
    if (std::exchange(m_begun, true))
        return m_began;
    m_appFolder = appFolder;
    m_tdxFolder = tdxFolder;
    const QString tree = backupTree(appFolder);
    const QString parent = QFileInfo(tree).path();
    // what killed runs moved aside
    if (QFileInfo(parent).isDir())
        BatchWriter::removeLeftovers(parent);
    if (QFileInfo::exists(tree)) {
        const Result<QString> aside = moveAside(tree);
        if (!aside) {
            m_began = fail(u"恢复点未能更新，未写入任何文件 "_s + QDir::toNativeSeparators(tree) + u' ' + aside.error());
            return m_began;
        }
        m_setAside = *aside;
    }
    if (const Status made = makeFolders(tree); !made) {
        if (!m_setAside.isEmpty() && moveOver(m_setAside, tree))
            BatchWriter::releaseStagingName(std::exchange(m_setAside, {}));
        m_began = made;
    }
    return m_began;
}

Status NewRestorePoint::recordCreated(const QStringList& createdPaths, const QList<AppendedFile>& appended)
{
    if (!m_begun || !m_began)
        return m_began;
    // the lists only grow in a batch
    const qsizetype count = createdPaths.size() + appended.size();
    if (count == m_recorded)
        return {};
    if (Status written = writeCreatedRecord(m_appFolder, m_tdxFolder, createdPaths, appended); !written)
        return written;
    // The record replaced the last one by a rename, which must reach the disk before the files it
    // names change: a file added to in place keeps no other trace of its old length.
    if (Status flushed = fileOperations().flush({createdRecordPath(m_appFolder)}); !flushed)
        return fail(u"写入失败 "_s + QDir::toNativeSeparators(createdRecordPath(m_appFolder)) + u' ' + flushed.error());
    m_recorded = count;
    return {};
}

void NewRestorePoint::changed()
{
    m_changed = true;
    // Thousands of backups take long to delete, and nothing waits for them: they lie outside the
    // new restore point already.
    if (!m_setAside.isEmpty())
        m_removal = std::thread([aside = std::exchange(m_setAside, {})] { removeMovedAside(aside); });
}

void NewRestorePoint::finish()
{
    if (m_removal.joinable())
        m_removal.join();
    if (!m_begun || m_changed || !m_began)
        return;
    m_begun = false;
    // Nothing was changed: what was begun goes, and the restore point found comes back.
    const QString tree = backupTree(m_appFolder);
    const Result<QString> begun = moveAside(tree);
    if (!begun)
        return; // an empty restore point undoes nothing, and the old one goes with the next run
    if (!m_setAside.isEmpty() && moveOver(m_setAside, tree))
        BatchWriter::releaseStagingName(std::exchange(m_setAside, {}));
    removeMovedAside(*begun);
}

QString backupTree(const QString& appFolder)
{
    return toQtPath(appFolder) + u"bak/signals"_s;
}

QString createdRecordPath(const QString& appFolder)
{
    return backupTree(appFolder) + u"/created.lst"_s;
}

namespace {

// A path below the signals folder as the record holds it. The paths a batch makes start with the
// folder as given, so most need no cleaning.
QString belowSignals(const QString& signalsDir, const QString& path)
{
    const qsizetype start = signalsDir.size() + 1;
    if (path.size() > start && path.startsWith(signalsDir) && path[start - 1] == u'/' &&
        !path.contains(u"//"_s) && !path.contains(u"/."_s))
        return path.sliced(start);
    return QDir(signalsDir).relativeFilePath(QDir::cleanPath(path));
}

} // namespace

Status writeCreatedRecord(const QString& appFolder, const QString& tdxFolder, const QStringList& createdPaths,
                          const QList<AppendedFile>& appended)
{
    const QString signalsDir = QDir::cleanPath(signalsFolder(toQtPath(tdxFolder)));
    // Relative to the program folder, so the two may move together.
    QStringList lines{kFolderKey +
                      QDir(toQtPath(appFolder)).relativeFilePath(QDir::cleanPath(toQtPath(tdxFolder)))};
    QStringList files;
    for (const QString& path : createdPaths)
        files.append(belowSignals(signalsDir, path));
    // The staging threads report in the order they finish; sorted, the same batch writes the same record.
    files.sort();
    lines += files;
    // A file added to in place: its path, its length before and after, apart by tabs, which no
    // path of ours holds.
    QStringList added;
    for (const AppendedFile& file : appended)
        added.append(belowSignals(signalsDir, file.path) + u'\t' + QString::number(file.oldLength) + u'\t' +
                     QString::number(file.newLength));
    added.sort();
    lines += added;
    if (Status made = makeFolders(backupTree(appFolder)); !made)
        return made;
    return writeTextFile(createdRecordPath(appFolder), lines.join(u"\r\n"_s));
}

RestorePlan readRestorePlan(const QString& appFolder, const QString& tdxFolder)
{
    RestorePlan plan;
    plan.tdxFolder = QDir::cleanPath(toQtPath(tdxFolder));
    QStringList created;
    QList<AppendedFile> appended; // by their paths below the signals folder
    const Result<QString> record = loadTextFile(createdRecordPath(appFolder));
    // Without the record, the files the batch made are not known: undoing the rest would leave them.
    if (!record)
        plan.error = record.error();
    for (const QString& line : record.valueOr(QString()).split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        if (line.startsWith(kFolderKey)) {
            plan.tdxFolder =
                QDir::cleanPath(QDir(toQtPath(appFolder)).absoluteFilePath(line.sliced(kFolderKey.size())));
        } else if (line.contains(u'\t')) {
            const QStringList parts = line.split(u'\t');
            bool oldOk = false;
            bool newOk = false;
            const qint64 oldLength = parts.size() == 3 ? parts[1].toLongLong(&oldOk) : 0;
            const qint64 newLength = parts.size() == 3 ? parts[2].toLongLong(&newOk) : 0;
            if (oldOk && newOk && oldLength >= 0 && newLength > oldLength && isInside(parts[0]))
                appended.append({QDir::cleanPath(parts[0]), oldLength, newLength});
            else
                plan.refused.append(line);
        } else {
            created.append(line);
        }
    }
    const QString signalsDir = signalsFolder(plan.tdxFolder);
    const QString tree = backupTree(appFolder);
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    QStringList backups;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(tree).relativeFilePath(path);
        if (relative != u"created.lst"_s && !BatchWriter::isStagingName(QFileInfo(path).fileName()))
            backups.append(relative);
    }
    QHash<QString, qsizetype> restoreOf;
    for (const QString& relative : std::as_const(backups)) {
        restoreOf.insert(relative, plan.restores.size());
        plan.restores.append({tree + u'/' + relative, signalsDir + u'/' + relative});
    }
    // A file added to in place is put back from its own first bytes, or from its backup when a
    // later source of the batch replaced it.
    for (const AppendedFile& file : std::as_const(appended)) {
        if (const auto backedUp = restoreOf.constFind(file.path); backedUp != restoreOf.cend())
            plan.restores[*backedUp].length = file.oldLength;
        else
            plan.restores.append({QString(), signalsDir + u'/' + file.path, file.oldLength, file.newLength});
    }
    std::sort(plan.restores.begin(), plan.restores.end(),
              [](const FileRestore& a, const FileRestore& b) { return a.target < b.target; });
    for (const QString& relative : created) {
        if (!isInside(relative)) {
            plan.refused.append(relative);
            continue;
        }
        const QString target = signalsDir + u'/' + QDir::cleanPath(relative);
        if (QFileInfo(target).isFile())
            plan.removals.append(target);
    }
    return plan;
}

bool hasRestorePoint(const QString& appFolder)
{
    QDirIterator it(backupTree(appFolder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).fileName() != u"created.lst"_s)
            return true;
    }
    // created files to remove, or a record that cannot be read, which restore must tell
    return !readRestorePlan(appFolder, QString()).isEmpty();
}

QStringList RestorePlan::lines() const
{
    QStringList out;
    for (const FileRestore& restore : restores)
        out.append(u"恢复 "_s + QDir::toNativeSeparators(restore.target));
    for (const QString& path : removals)
        out.append(u"删除 "_s + QDir::toNativeSeparators(path));
    for (const QString& line : refused)
        out.append(u"记录无效，跳过 "_s + line);
    if (!error.isEmpty())
        out.append(error);
    return out;
}

namespace {

// What a file is put back to, read whole and checked (a backup not read whole must not replace the
// file with what was read of it); nothing when it is as it was already.
Result<std::optional<QByteArray>> restoredBytes(const FileRestore& restore)
{
    if (!restore.backup.isEmpty()) {
        Result<QByteArray> bytes = readFileBytes(restore.backup, kMaxBackupBytes);
        if (bytes && restore.length >= 0) {
            if (bytes->size() < restore.length)
                return fail(u"备份短于导入前的 "_s + QString::number(restore.length) + u" 字节"_s);
            bytes->truncate(restore.length);
        }
        if (!bytes)
            return fail(bytes.error());
        return std::optional<QByteArray>(std::move(*bytes));
    }
    // Its old bytes are the first of the file as the batch left it, and what lies past them is what
    // the batch added, or a part of it. A file longer, or shorter than before, was changed since,
    // and cutting it would not give them back.
    Result<QByteArray> bytes = readFileBytes(restore.target, kMaxBackupBytes);
    if (!bytes)
        return fail(bytes.error());
    if (bytes->size() == restore.length)
        return std::optional<QByteArray>(); // the batch was stopped before it added to it
    if (bytes->size() < restore.length || bytes->size() > restore.addedLength)
        return fail(u"文件长度 "_s + QString::number(bytes->size()) + u" 字节，不在导入前的 "_s +
                    QString::number(restore.length) + u" 与导入后的 "_s + QString::number(restore.addedLength) +
                    u" 字节之间，已被改动，未恢复"_s);
    bytes->truncate(restore.length);
    return std::optional<QByteArray>(std::move(*bytes));
}

} // namespace

RestoreOutcome applyRestorePlan(const RestorePlan& plan, const QString& appFolder)
{
    RestoreOutcome outcome;
    const auto failed = [&outcome](const QString& line) {
        outcome.lines.append(line);
        outcome.ok = false;
    };
    if (!plan.error.isEmpty()) {
        failed(plan.error);
        return outcome;
    }
    BatchWriter writer;
    QSet<QString> notRestored;
    for (const FileRestore& restore : plan.restores) {
        const QString named = QDir::toNativeSeparators(restore.target);
        const Result<std::optional<QByteArray>> bytes = restoredBytes(restore);
        Status staged = !bytes ? Status(fail(bytes.error())) : !*bytes ? Status() : makeFolders(QFileInfo(restore.target).path());
        if (staged && bytes && *bytes)
            staged = writer.stage(restore.target, **bytes);
        if (!staged) {
            failed(u"恢复失败 "_s + named + u' ' + staged.error());
            notRestored.insert(restore.target);
        }
    }
    for (const BatchWriter::Failure& failure : writer.commit()) {
        failed(u"恢复失败 "_s + QDir::toNativeSeparators(failure.path) + u' ' + failure.reason);
        notRestored.insert(failure.path);
    }
    for (const FileRestore& restore : plan.restores) {
        if (!notRestored.contains(restore.target))
            outcome.lines.append(u"已恢复 "_s + QDir::toNativeSeparators(restore.target));
    }
    for (const QString& path : plan.removals) {
        if (const Status removed = fileOperations().remove(path); removed)
            outcome.lines.append(u"已删除 "_s + QDir::toNativeSeparators(path));
        else
            failed(u"删除失败 "_s + QDir::toNativeSeparators(path) + u' ' + removed.error());
    }
    // A restore point that failed in part stays, so the user can try again.
    if (outcome.ok) {
        if (const Status cleared = clearRestorePoint(appFolder); !cleared)
            failed(cleared.error());
    }
    return outcome;
}

} // namespace korvesta
