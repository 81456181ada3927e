#pragma once

#include "CatalogueChoice.h"
#include "ImportJob.h"
#include "Job.h"
#include "Operations.h"
#include "Prompter.h"
#include "RuleCheck.h"
#include "SourceListEditor.h"
#include "app/Result.h"
#include "extract/Extraction.h"
#include "extract/Preview.h"
#include "extract/StockList.h"
#include "extract/TimeText.h"
#include "net/RequestHeaders.h"
#include "rules/ImportRule.h"
#include "tdx/DataCatalogue.h"
#include "tdx/FolderCheck.h"
#include "tdx/ImportRun.h"
#include "tdx/RestorePoint.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvesta {

class TdxWindows;

// What became of a rule to be saved.
struct SaveOutcome
{
    enum class Kind {
        Saved,
        Refused,  // a check refused it: message and field say why
        Declined, // the confirmation was declined
        Stopped,  // stopped while its text was read
        Failed,   // the settings file could not be written: message says why
    };
    Kind kind = Kind::Refused;
    QString message;
    RuleField field = RuleField::None;
    ImportRule rule;                  // as checked, the form it is stored in
    std::optional<DataNumber> number; // the data number it names, once checked
    SourceLoad load;                  // the text it was checked against, and the markers that text lacks
};

// A rule to save: the window saves the one it shows, the command line the one it was given.
struct SaveRequest
{
    ImportRule rule; // stored under its source
    // The data number chosen in the window; none: the one the rule's data name names.
    std::optional<DataNumber> chosen;
    // Asked once the rule passed every check, whether to write it; none asks the confirmation
    // (saveQuestion) through the Prompter.
    std::function<bool(const SaveOutcome& checked)> confirm;
};

// The confirmation of a save, as the window asks it.
QString saveQuestion(const QString& source, const DataNumber& number);

// A data number to create.
struct NumberRequest
{
    QString name;
    DataKind kind = DataKind::String;
    int requested = -1; // -1: the lowest free number
};

// What creating a data number came to.
struct CreatedNumber
{
    NumberRequest request;
    Result<int, CreateFailure> created = fail(CreateFailure::Failed, QString());
    QString partial; // why a failed write left the catalogue cut
    // What the user is told: the new number and its kind, or why there is none.
    QString message() const;
    // Why the catalogue could not be written, told after the message; empty for anything else.
    QString reason() const;
};

// The state and the commands of the main window, without widgets: the current rule, the
// prepared source text, the records of the last test import, the catalogue, the source list
// with its ticks, the task list, labels and status lines. The window, the command line and the
// tests all drive this one object.
//
// Every long command exists twice over the same code: as a job (…Job(), see Job.h), which the
// window runs on a worker, and as a call that runs that job in place, for the command line and
// the tests. A job maker asks its questions and takes its snapshot at once; it gives no job
// when a check refused or a question was declined. Where the command line saves, creates or
// exports something other than what the window shows, it hands the same job a request of its
// own (saveJob, createNumberJob, exportRuleJob's rule) and tells the outcome its own way.
class Workbench : public QObject
{
    Q_OBJECT
public:
    enum class IndexBox { Code, Time, String, Value };
    static QString indexBoxName(IndexBox box); // 代码序号, 时间序号, 字符串序号, 数值序号

    Workbench(const QString& appFolder, Prompter& prompter, QObject* parent = nullptr);
    ~Workbench() override;

    // Replaceable outside world (tests fix the day, serve pages, record window messages).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setFetcher(SourceFetcher fetch) { m_fetch = std::move(fetch); }
    void setTdxWindows(TdxWindows* windows) { m_windows = windows; }
    void setPrompter(Prompter& prompter);
    // How long a write into the TongDaXin folder waits while another run of ours holds it.
    void setLockWaitMs(int ms) { m_lockWaitMs = ms; }
    QDateTime now() const { return m_clock(); }

    // Start-up: caption, presets and TongDaXin folder from the settings file, the source list,
    // the catalogue. tdxFolderOverride replaces the stored folder.
    void startUp(const std::optional<QString>& tdxFolderOverride = std::nullopt);
    // The delayed first selection: the first source selected, then the full test import.
    void firstSelection();
    std::unique_ptr<Job> firstSelectionJob();
    Result<StockListRefresh, StockListFailure> refreshStockList(bool force = false);
    // Touches nothing the window shows, so it may run beside the other jobs.
    std::unique_ptr<Job> stockListJob(bool force = false,
                                      std::function<void(const Result<StockListRefresh, StockListFailure>&)> done = {});
    // The names sources may give for codes: stock.dat, then TongDaXin's code tables.
    StockCodeMap stockCodes() const;

    // ----- what the window shows
    QString caption() const { return m_caption; }
    QString appFolder() const { return m_appFolder; }
    QString settingsPath() const;
    const ImportRule& rule() const { return m_rule; }
    QString tdxFolder() const { return m_tdxFolder; } // as typed and stored
    // The TongDaXin folder that files are read and written in: a relative one is in the program folder.
    QString tdxPath() const;
    QString sourceText() const { return m_sourceText; }
    // What preparing the source text found wrong with the rule's markers.
    QStringList sourceWarnings() const { return m_sourceWarnings; }
    QString shownText() const { return m_shownText; } // Text1
    QString testResult() const { return m_testResult; }
    // List2: the records of the last test import, and their lines made on demand.
    const ExtractionResult& extraction() const { return m_extraction; }
    QStringList records() const;
    // The task list, oldest line first; the window shows it newest first.
    const TaskLog& tasks() const { return m_tasks; }
    QStringList taskLines() const;                            // newest first, as listed
    QStringList taskLog() const { return m_tasks.lines(); }   // oldest first
    SampleLabels sampleLabels() const { return m_labels; }
    StatusLine listSeparatorStatus() const { return m_listSepStatus; }
    StatusLine dataSeparatorStatus() const { return m_dataSepStatus; }
    bool panelVisible() const { return m_panelVisible; }
    QString panelMessage() const { return m_panelMessage; }
    bool loadingSource() const { return m_loadingSource; }

    // ----- rule fields; setting a field runs its change handling
    void setTdxFolder(const QString& folder);
    void setSource(const QString& entry); // Text3
    void setListSeparator(const QString& text);
    void setDataSeparator(const QString& text);
    void listSeparatorKeyReleased();
    void dataSeparatorKeyReleased();
    void setIndex(IndexBox box, const QString& text);
    QString index(IndexBox box) const;
    void setContentStart(const QString& text) { m_rule.contentStart = text; emit ruleChanged(); }
    void setContentEnd(const QString& text) { m_rule.contentEnd = text; emit ruleChanged(); }
    void setFilterPattern(const QString& text) { m_rule.filterPattern = text; emit ruleChanged(); }
    void setTimeStart(const QString& text) { m_rule.timeStart = text; emit ruleChanged(); }
    void setTimeEnd(const QString& text) { m_rule.timeEnd = text; emit ruleChanged(); }
    void setFixedTime(const QString& text) { m_rule.fixedTime = text; emit ruleChanged(); }
    void setRequestHeaders(const QString& text)
    {
        m_rule.requestHeaders = text;
        emit ruleChanged();
    }
    void setJsonPath(const QString& text);
    void setFileEncoding(const QString& text)
    {
        m_rule.fileEncoding = text;
        emit ruleChanged();
    }
    void hidePanel();

    // ----- catalogue (数据名, in list order: the last entry of the file first)
    CatalogueChoice& catalogue() { return m_catalogue; }
    const CatalogueChoice& catalogue() const { return m_catalogue; }
    // 读自定义文件: the catalogue of the TongDaXin folder read again; what went wrong is told
    // (in a message box unless tell is false).
    void loadCatalogue(bool tell = true);
    // 通达信目录 given another folder: its catalogue is read, and a task line says whether it
    // holds T0002\signals and how many data numbers. The same folder again reads nothing.
    void changeTdxFolder(const QString& folder);
    // The create commands of the menu (创建字符串数据 / 创建序列数据).
    void createDataNumber(const QString& entry, DataKind kind);
    std::unique_ptr<Job> createDataNumberJob(const QString& entry, DataKind kind);
    // The creation itself, of the window and the command line, under the folder lock; the
    // catalogue is read again after a write. done hears the outcome before that.
    std::unique_ptr<Job> createNumberJob(const NumberRequest& request,
                                         std::function<void(const CreatedNumber&)> done);

    // ----- source list (文件列表): entries, ticks and the list commands are kept by sources();
    // a click and a drop also change the rule, so they are commands of this object
    SourceListEditor& sources() { return m_sources; }
    const SourceListEditor& sources() const { return m_sources; }
    // A click on an entry: it becomes current and is selected.
    void clickEntry(int index);
    // Dropped files join the list and the first becomes the source; fails when the list file
    // could not be written.
    Status dropFiles(const QStringList& paths);

    // ----- commands
    // Loads the entry's rule and text (as a click on it does, also for an entry not listed).
    // Text3 shows the entry and Text1 is emptied at once; the job reads the rule and the text.
    // A stopped selection shows the rule with no text, and runs no test import.
    void selectSource(const QString& entry);
    std::unique_ptr<Job> selectJob(const QString& entry, std::function<std::unique_ptr<Job>()> then = {});
    // The full test import; false when a missing-field check stopped it. The checks are made
    // when the job is made; a stopped one leaves List2 as it was.
    bool testImport();
    std::unique_ptr<Job> testImportJob(std::function<void(bool ran)> done = {});
    void previewFirstRow(); // 序号测试
    // A rule's source text: fetched with its headers and filtered, or a local file read in its
    // encoding; then cut between its content markers (a marker the text lacks goes to warnings).
    QString loadSourceText(const ImportRule& rule, QStringList* warnings = nullptr);
    // 保存规则: fails when a check refused, the confirmation was declined or the write failed.
    // The job writes the rule and reads the text again; the full test import follows it.
    Status saveRule();
    std::unique_ptr<Job> saveRuleJob(std::function<void(const Status&)> done = {});
    // The save itself, of the window and the command line: the checks, the source's text read and
    // the checks against it, the confirmation, the write. then hears every outcome, a refusal at
    // once, and gives the job that follows; cancelled: 停止 came after the rule was written.
    using SaveThen = std::function<std::unique_ptr<Job>(SaveOutcome& outcome, bool cancelled)>;
    std::unique_ptr<Job> saveJob(SaveRequest request, SaveThen then);
    // 批量导入. The batch is a job on a snapshot of the ticked sources; the window runs it on a
    // worker thread, this object mirrors its lines and progress and takes its result.
    ImportJobParams batchParams() const;
    // Clears the task list and makes the job, its signals connected to this object.
    std::unique_ptr<ImportJob> prepareBatch();
    std::unique_ptr<Job> batchJob();

    // 撤销上次导入: the last batch's restore point put back after a question; the button is
    // enabled while hasRestorePoint(). The plan the question shows is put back only if the folder
    // lock finds it still the restore point.
    bool hasRestorePoint() const;
    RestorePlan restorePlan() const;
    bool restoreLastImport();
    std::unique_ptr<Job> restoreJob(std::function<void(bool done)> done = {});

    // 检查通达信数据: the TongDaXin folder read as TongDaXin reads it; every problem and a
    // summary go to the task list.
    FolderCheck checkTdxFolder();
    std::unique_ptr<Job> checkTdxFolderJob(std::function<std::unique_ptr<Job>(const FolderCheck&)> then = {});
    // What can be mended without guessing, under the folder lock, with a restore point that
    // 撤销上次导入 undoes; what was done and what is left go to the task list.
    FolderRepair repairTdxFolder();
    std::unique_ptr<Job> repairTdxFolderJob(std::function<void(const FolderRepair&)> done = {});
    // The window's command: the check, then, where something can be mended, a question whether to.
    void checkAndOfferRepair();
    std::unique_ptr<Job> checkAndOfferRepairJob();

    // ----- rule files and the web source dialog
    // 导出规则: the rule shown, or the one given (the command line exports the stored rule).
    Status exportRule(const QString& entry, const std::optional<ImportRule>& rule = std::nullopt);
    std::unique_ptr<Job> exportRuleJob(const QString& entry, std::function<void(const Status&)> done = {},
                                       const std::optional<ImportRule>& rule = std::nullopt);
    void openWebDialog();                 // 添加网址: clears the hidden fields first
    void copyRule(const QString& entry); // 复制规则: opens the dialog with the entry's note and address
    QString webAddress() const { return m_webAddress; }
    QString webNote() const { return m_webNote; }
    void setWebAddress(const QString& text) { m_webAddress = text; emit webDialogChanged(); }
    void setWebNote(const QString& text) { m_webNote = text; emit webDialogChanged(); }
    QString webHelpText() const;
    QStringList rulePicker() const; // first item 添加已有采集规则, then the rule names
    void loadRuleFile(const QString& name);
    // True when the dialog closes (the entry was added); saved tells whether its rule was stored.
    bool addWebSource(bool* saved = nullptr);
    // added is known at once (the dialog closes then); the job is the rule's save, done tells
    // whether it was stored.
    std::unique_ptr<Job> addWebSourceJob(bool* added, std::function<void(bool saved)> done = {});

public slots:
    // Where a job's signals arrive, in the thread of this object.
    void addTaskLines(const korvesta::TaskBlock& lines);
    void showWriting(int source);
    void showProgress(int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal);
    void showWritten(int source);
    void takeBatchResult(const korvesta::ImportJobResult& result);

signals:
    void batchSourceStarted(int source, int sourcesDone, int sourcesTotal);
    void batchProgress(int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal);
    void batchFinished(const korvesta::ImportJobResult& result);
    void ruleChanged();
    void textChanged();
    void recordsChanged();
    void labelsChanged();
    void statusChanged();
    // In blocks: a batch brings millions of lines. They are in tasks() already.
    void taskLinesAdded(const korvesta::TaskBlock& lines);
    void taskListCleared();
    void captionChanged(const QString& caption);
    void restorePointChanged();
    void webDialogChanged();

private:
    void addTask(TaskKind kind, const QString& line);
    void setCaption(const QString& caption);
    void setShownText(const QString& text);
    void setCodeIndexNormalized();
    // Connected to this object: the job's task lines join the task list as they come.
    std::unique_ptr<Job> makeJob(Job::Work work, Job::Apply apply);
    SourceEnvironment sourceEnvironment() const;
    // The test import's checks, told as the window tells them: the rule to extract with, or none
    // when there is nothing to do or a check refused.
    std::optional<ImportRule> startTestImport(bool* refused);
    ExtractionOptions extractionOptions() const;
    void takeExtraction(ExtractionResult result);
    // The selection's rule and text; false when it was stopped and nothing is to follow.
    bool showSelection(const QString& entry, SourceLoad& load, bool loads, bool cancelled);
    void onListSeparatorChanged();
    void onDataSeparatorChanged();
    void onIndexChanged(IndexBox box);
    void setSeparatorsAndIndexes(const ImportRule& rule);
    bool makeFolders(const QString& path);
    QString& indexField(IndexBox box);

    QString m_appFolder;
    Prompter* m_prompter;
    Clock m_clock;
    SourceFetcher m_fetch;
    int m_lockWaitMs = kFolderLockWaitMs;
    TdxWindows* m_windows = nullptr;
    std::unique_ptr<TdxWindows> m_systemWindows;
    SourceListEditor m_sources;

    QString m_caption;
    QString m_tdxFolder;
    ImportRule m_rule;
    QString m_sourceText;
    QStringList m_sourceWarnings;
    QString m_shownText;
    QString m_testResult;
    ExtractionResult m_extraction;
    TaskLog m_tasks;
    SampleLabels m_labels;
    StatusLine m_listSepStatus;
    StatusLine m_dataSepStatus;
    bool m_panelVisible = false;
    QString m_panelMessage;
    bool m_loadingSource = false;

    CatalogueChoice m_catalogue;
    QString m_catalogueFolder; // where the catalogue shown was read

    qint64 m_shownPercent = -1;

    QString m_webAddress;
    QString m_webNote;
};

} // namespace korvesta
