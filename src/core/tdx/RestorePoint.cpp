#include "tdx/RestorePoint.h"

#include "app/BatchWriter.h"
#include "app/Files.h"
#include "app/SafeWrite.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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

Status NewRestorePoint::recordCreated(const QStringList& createdPaths)
{
    if (!m_begun || !m_began)
        return m_began;
    if (createdPaths.size() == m_recorded)
        return {};
    if (Status written = writeCreatedRecord(m_appFolder, m_tdxFolder, createdPaths); !written)
        return written;
    m_recorded = createdPaths.size();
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

Status writeCreatedRecord(const QString& appFolder, const QString& tdxFolder, const QStringList& createdPaths)
{
    const QString signalsDir = QDir::cleanPath(signalsFolder(toQtPath(tdxFolder)));
    // Relative to the program folder, so the two may move together.
    QStringList lines{kFolderKey +
                      QDir(toQtPath(appFolder)).relativeFilePath(QDir::cleanPath(toQtPath(tdxFolder)))};
    QStringList files;
    for (const QString& path : createdPaths)
        files.append(QDir(signalsDir).relativeFilePath(QDir::cleanPath(path)));
    // The staging threads report in the order they finish; sorted, the same batch writes the same record.
    files.sort();
    lines += files;
    if (Status made = makeFolders(backupTree(appFolder)); !made)
        return made;
    return writeTextFile(createdRecordPath(appFolder), lines.join(u"\r\n"_s));
}

RestorePlan readRestorePlan(const QString& appFolder, const QString& tdxFolder)
{
    RestorePlan plan;
    plan.tdxFolder = QDir::cleanPath(toQtPath(tdxFolder));
    QStringList created;
    const Result<QString> record = loadTextFile(createdRecordPath(appFolder));
    // Without the record, the files the batch made are not known: undoing the rest would leave them.
    if (!record)
        plan.error = record.error();
    for (const QString& line : record.valueOr(QString()).split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        if (line.startsWith(kFolderKey))
            plan.tdxFolder =
                QDir::cleanPath(QDir(toQtPath(appFolder)).absoluteFilePath(line.sliced(kFolderKey.size())));
        else
            created.append(line);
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
    backups.sort();
    for (const QString& relative : backups)
        plan.restores.append({tree + u'/' + relative, signalsDir + u'/' + relative});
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
    for (const auto& [backup, target] : restores)
        out.append(u"恢复 "_s + QDir::toNativeSeparators(target));
    for (const QString& path : removals)
        out.append(u"删除 "_s + QDir::toNativeSeparators(path));
    for (const QString& line : refused)
        out.append(u"记录无效，跳过 "_s + line);
    if (!error.isEmpty())
        out.append(error);
    return out;
}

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
    for (const auto& [backup, target] : plan.restores) {
        const QString named = QDir::toNativeSeparators(target);
        // A backup not read whole must not replace the file with what was read of it.
        const Result<QByteArray> bytes = readFileBytes(backup, kMaxBackupBytes);
        Status staged = bytes ? makeFolders(QFileInfo(target).path()) : Status(fail(bytes.error()));
        if (staged)
            staged = writer.stage(target, *bytes);
        if (!staged) {
            failed(u"恢复失败 "_s + named + u' ' + staged.error());
            notRestored.insert(target);
        }
    }
    for (const BatchWriter::Failure& failure : writer.commit()) {
        failed(u"恢复失败 "_s + QDir::toNativeSeparators(failure.path) + u' ' + failure.reason);
        notRestored.insert(failure.path);
    }
    for (const auto& [backup, target] : plan.restores) {
        if (!notRestored.contains(target))
            outcome.lines.append(u"已恢复 "_s + QDir::toNativeSeparators(target));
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
