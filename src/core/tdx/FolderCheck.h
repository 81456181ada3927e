#pragma once

#include "tdx/FolderLock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A TongDaXin folder read as TongDaXin reads it, for what it will not show as it was written:
// other tools, scripts and hand edits write these files too.
namespace korvesta {

struct FolderProblem
{
    enum class Kind {
        Unreadable,
        CatalogueLength,
        NameWithoutEnd,
        EmptyName,
        UnknownKind,
        WideNumber,
        DoubledNumber,
        DoubledName,
        SeriesLength,
        SeriesOrder,
        SeriesRepeat,
        SeriesDate,
        SeriesValue,
        SeriesPoints,
        FolderWithoutEntry,
        EntryWithoutFolder,
        LongStringLine,
        HiddenStringLine,
    };
    Kind kind = Kind::Unreadable;
    QString path;            // the file or folder
    QString what;            // what is wrong in it
    QString effect;          // what TongDaXin does with it
    bool repairable = false; // a repair mends it without guessing

    QString line() const;                  // "问题 PATH：what。effect"
    static QString kindName(Kind kind);    // "nameWithoutEnd", for machine-readable output
};

struct FolderCheck
{
    QString tdxFolder;
    bool hasSignals = false; // the folder holds T0002/signals
    QList<FolderProblem> problems;

    bool clean() const { return hasSignals && problems.isEmpty(); }
    qsizetype repairable() const;
    QStringList lines() const; // every problem, then the summary
};

FolderCheck checkTdxFolder(const QString& tdxFolder);

struct RepairRequest
{
    QString tdxFolder;
    QString appFolder;
    int lockWaitMs = kFolderLockWaitMs;
    std::function<void(const QString& message)> waiting; // told once when another run holds the folder
    std::function<void()> replacing; // called once before the first file is replaced
};

struct FolderRepair
{
    QString tdxFolder;
    QStringList repaired; // "已修复 PATH：…", one a file
    QStringList failures;
    FolderCheck left; // the folder checked again after the repair: what is left for the user

    bool ok() const { return failures.isEmpty() && left.clean(); }
    QStringList lines() const; // what was repaired, what failed, what is left, then the summary
};

// Under the folder lock: series files put in date order with one record a date (the first, the
// one TongDaXin shows), string lines that an earlier line of the same key hides removed. The
// files it replaces make the restore point, as a batch's do; the catalogue is never changed.
FolderRepair repairTdxFolder(const RepairRequest& request);

} // namespace korvesta
