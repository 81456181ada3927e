#include "tdx/RestorePoint.h"

#include "app/BatchWriter.h"
#include "app/Files.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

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

} // namespace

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
    const QString record = readTextFile(createdRecordPath(appFolder));
    for (const QString& line : record.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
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
    return !readRestorePlan(appFolder, QString()).removals.isEmpty();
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
    return out;
}

RestoreOutcome applyRestorePlan(const RestorePlan& plan, const QString& appFolder)
{
    RestoreOutcome outcome;
    BatchWriter writer;
    for (const auto& [backup, target] : plan.restores) {
        QFile file(backup);
        if (!file.open(QIODevice::ReadOnly)) {
            outcome.lines.append(u"恢复失败 "_s + QDir::toNativeSeparators(target) + u' ' +
                                 file.errorString());
            outcome.ok = false;
            continue;
        }
        const QByteArray bytes = file.readAll();
        if (const Status made = makeFolders(QFileInfo(target).path()); !made) {
            outcome.lines.append(made.error());
            outcome.ok = false;
            continue;
        }
        if (const Status staged = writer.stage(target, bytes); !staged) {
            outcome.lines.append(u"恢复失败 "_s + QDir::toNativeSeparators(target) + u' ' + staged.error());
            outcome.ok = false;
        }
    }
    QStringList failedTargets;
    for (const BatchWriter::Failure& failure : writer.commit()) {
        outcome.lines.append(u"恢复失败 "_s + QDir::toNativeSeparators(failure.path) + u' ' + failure.reason);
        failedTargets.append(failure.path);
        outcome.ok = false;
    }
    for (const auto& [backup, target] : plan.restores) {
        if (!failedTargets.contains(target))
            outcome.lines.append(u"已恢复 "_s + QDir::toNativeSeparators(target));
    }
    for (const QString& path : plan.removals) {
        QFile file(path);
        if (file.remove()) {
            outcome.lines.append(u"已删除 "_s + QDir::toNativeSeparators(path));
        } else {
            outcome.lines.append(u"删除失败 "_s + QDir::toNativeSeparators(path) + u' ' + file.errorString());
            outcome.ok = false;
        }
    }
    // A restore point that failed in part stays, so the user can try again.
    if (outcome.ok)
        clearFolder(backupTree(appFolder));
    return outcome;
}

} // namespace korvesta
