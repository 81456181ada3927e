#pragma once

#include "Job.h"
#include "app/Result.h"
#include "app/SourceEncoding.h"
#include "extract/Extraction.h"
#include "extract/TimeText.h"
#include "net/RequestHeaders.h"
#include "rules/ImportRule.h"
#include "tdx/DataCatalogue.h"
#include "tdx/FolderLock.h"
#include "tdx/ImportRun.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace korvesta {

class StockCodeMap;
class TdxWindows;

// Fetches a web source's address: the decoded body, or the task line saying why there is none.
// Gives up once cancel turns true.
using SourceFetcher = std::function<Result<QString>(const QString& address, int limitMs,
                                                    const HttpHeaders& headers, const CancelFlag* cancel)>;

// What reading or fetching a source needs from outside.
struct SourceEnvironment
{
    QString settingsPath; // the closed days of the trading-day placeholders
    Clock clock;
    SourceFetcher fetch;
    QString appFolder; // what a relative local entry is read against
    // The closed days as a batch read them once with its rules; read from the settings when unset.
    std::optional<QSet<QDate>> closedDays;
};

// "1.5" for 1500 ms: the elapsed time of the final line.
QString secondsText(qint64 ms);

// The text of a source as its rule prepares it: read or fetched (placeholders filled from one
// reading of the clock), filtered, cut between the markers. Problems with the rule's options go
// to report; a marker the text lacks, to warnings.
QString loadSourceText(const ImportRule& rule, const SourceEnvironment& environment, const TaskSink& report,
                       const CancelFlag* cancel = nullptr, QStringList* warnings = nullptr);

// The rows an extraction refused, "数据错误 " + what + the entry, as rejections.
TaskBlock dataErrorLines(const ExtractionResult& extraction, const QString& entry);

// "（2 个失败）" after the words that end a batch, nothing when no source failed.
QString failedSourcesText(qsizetype failed);

// One entry of the source list as the batch sees it.
struct JobSource
{
    QString entry;
    bool ticked = false;
    ImportRule rule; // the stored rule of a ticked entry, source set to the entry
};

// Everything a batch needs, taken when it starts: the job reads nothing of the window's state.
struct ImportJobParams
{
    QList<JobSource> sources; // in list order, ticked or not
    // Whether the rules could be read; rules that were not would pass for empty ones, and every
    // source be refused for its separators.
    Status rulesRead;
    QString tdxFolder;
    QString appFolder;
    SourceEnvironment environment;
    TdxWindows* windows = nullptr; // closed before the batch and told after it; may be null
    int lockWaitMs = kFolderLockWaitMs; // how long a second run waits for the TongDaXin folder
    // Everything up to the commit, nothing written: no backup, no restore point, no lock file,
    // TongDaXin's windows left alone; the lines and counts say what the batch would do.
    bool dryRun = false;
    // A series source file larger than this is read, extracted and imported a piece of this many
    // bytes at a time, so its text and records are never held whole.
    qint64 sourcePieceBytes = kSourcePieceBytes;
};

struct SourceResult
{
    enum class State { Imported, Failed, Missing, Cancelled };
    QString entry;
    State state = State::Failed;
    // Its task lines by kind, the words of its failures among them: each failure is one line.
    TaskTally lines;
    ImportSummary import; // what its import wrote
    qsizetype unknownCodes = 0; // rows dropped because their code cell named no stock
    // Why the source gave no record or only zero values, read from its first rows, and the
    // markers its text lacks; the task list does not show them. The import's own follow.
    QStringList warnings;
    // It gave nothing useful, no record or only zero values, because of its rule.
    bool ruleAtFault = false;

    // Series records by the kinds of their lines; string data's lines by what the import put in.
    qsizetype added() const { return lines.count(TaskKind::Added) + import.linesAdded.size(); }
    qsizetype replaced() const { return lines.count(TaskKind::Replaced) + import.linesReplaced.size(); }
    qsizetype unchanged() const { return lines.count(TaskKind::Unchanged) + import.linesUnchanged; }
    qsizetype rejected() const { return lines.count(TaskKind::Rejected); }
    const QStringList& failures() const { return lines.failures(); }
    QStringList allWarnings() const { return warnings + import.warnings; }
    // Something failed, the source was not imported, or its rule gave nothing useful.
    bool failed() const { return state != State::Imported || !failures().isEmpty() || ruleAtFault; }
};

// A listed entry whose file is gone: its line, and the result that counts it.
SourceResult missingSource(const QString& entry, TaskBlock* line = nullptr);

struct ImportJobResult
{
    QList<SourceResult> sources; // the ticked entries the batch reached, in order
    int counted = 0;             // the entries the final line counts
    bool cancelled = false;
    // Whether the batch could start, its rules read and the TongDaXin folder had; when not,
    // nothing was written.
    Status started;
    TaskTally lines; // the batch's own lines, before, between and after its sources
    qint64 elapsedMs = 0;
    qsizetype failedSources() const;
    // No source failed or gave nothing useful because of its rule, no record was refused, nothing
    // was left undone.
    bool ok() const;
};

// A batch import (批量导入) as a job: a snapshot in, a result out. run() works in the calling
// thread, so the window runs it on a worker thread and the command line runs it in place; every
// signal carries its data, so no one reads state the job is changing.
class ImportJob : public QObject
{
    Q_OBJECT
public:
    explicit ImportJob(ImportJobParams params, QObject* parent = nullptr);

    ImportJobResult run();
    // Safe from any thread; checked between sources, between files and while a page is fetched.
    void cancel() { m_cancel.store(true); }

signals:
    // In the order they happen, in blocks: a history import tells millions of records.
    void taskLines(const korvesta::TaskBlock& lines);
    void informed(const QString& message);    // what the window shows in a message box
    // A ticked source is read (or fetched) now, the sourcesDone before it done.
    void sourceStarted(int source, int sourcesDone, int sourcesTotal);
    void sourceWriting(int source);           // its records go into TongDaXin now
    // done of total records of one source (of a source read in pieces: bytes read), and sources
    // done of those ticked.
    void progress(int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal);
    void sourceWritten(int source);
    // After the source's task lines: what it did.
    void sourceDone(const korvesta::SourceResult& result);
    void finished(const korvesta::ImportJobResult& result);

private:
    SourceResult runSource(int index, BatchState& batch, StockCodeMap& stocks, int sourcesDone, int sourcesTotal);
    // A series source file in pieces: each read, extracted and handed to the import in turn.
    ImportSummary importInPieces(int index, const ImportRule& rule, SourceEncoding encoding,
                                 const ExtractionOptions& options, const ImportTarget& target, BatchState& batch,
                                 SourceResult& result, int sourcesDone, int sourcesTotal);
    QString localSourcePath(const QString& entry) const;
    void report(TaskBlock&& lines); // counted, then told
    void report(TaskKind kind, const QString& line) { report(TaskBlock(kind, line)); }
    void tell(TaskBlock&& lines);
    void flushLines();

    ImportJobParams m_params;
    // The catalogue as the batch found it under the lock, or why it offers nothing (it could not
    // be read or is cut): a rule names its data number, and TongDaXin may have renumbered its
    // data since the window or command line read it.
    Result<QList<DataNumber>> m_catalogue = QList<DataNumber>();
    CancelFlag m_cancel{false};
    TaskBlock m_pending;
    TaskTally* m_tally = nullptr; // of the source being imported, or of the batch
};

} // namespace korvesta
