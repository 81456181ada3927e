#pragma once

#include "Workbench.h"

#include <QHash>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

namespace korvesta {
class Job;
}

namespace korvesta::gui {

class Form3;
class LineListModel;
class RecordListModel;
class RuleOptionsPanel;
class SourceListModel;
class SourceListView;

// The main window: shows the Workbench and forwards the user's events to it. Long work runs as
// the Workbench's jobs on a worker thread, one at a time, while the commands that would conflict
// with it are disabled; 停止 cancels it.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(Workbench& bench, QWidget* parent = nullptr);
    ~Form1() override;

    // Window load: start-up, then the two one-shot timers.
    void startUp(const std::optional<QString>& tdxFolderOverride = std::nullopt);

    Form3* webDialog() const { return m_form3; }
    bool jobRunning() const { return m_busy; }

signals:
    // A command's jobs ended (with those that follow them and any click made meanwhile) and the
    // window's commands are back.
    void jobFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What stays usable meanwhile: during a selection, the source list (another click stops it and
    // selects again); a batch shows its progress at once.
    enum class JobKind { Select, Batch, Other };
    using JobMaker = std::function<std::unique_ptr<Job>()>;

    void buildControls();
    void connectBench();
    void layoutResizable();
    void toggleText1();

    // make runs at once, or, while a selection runs, after it (the latest click wins).
    // doing: what the status line beside the bar says the job does, or waits for.
    void request(JobKind kind, JobMaker make, const QString& doing = {});
    void showDoing(const QString& doing);
    // What a job that reads the entry's text says it waits for.
    QString readingText(const QString& entry) const;
    void runJob(std::unique_ptr<Job> job);
    void onJobDone();
    void jobsDone();
    QList<QWidget*> conflictingWidgets() const;
    bool blocksWhileJobRuns(QObject* watched, QEvent* event) const;
    void setCommandsEnabled(bool enabled);
    void showJobStatus();
    void showBatchProgress(int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal);
    void flushTaskLines();

    void showRule();
    void showText();
    void showRecords();
    void showLabels();
    void showStatus();
    void showCatalogue();
    void showSourceList();
    void showAll();

    void selectEntry(int row);
    void openWebDialog();
    void copyRule();
    void chooseTdxFolder();
    void showMenu(const QPoint& globalPos);
    QString currentEntryText() const;
    void startBatch();
    void showRestorePoint();

    Workbench& m_bench;
    bool m_showing = false; // widgets are being set from the Workbench
    bool m_busy = false;    // a command's jobs are under way
    JobKind m_jobKind = JobKind::Other;
    std::unique_ptr<Job> m_job; // the one whose work runs on m_worker
    QThread* m_worker = nullptr;
    JobMaker m_pending; // a selection asked for while another ran
    std::unique_ptr<Job> m_stockJob; // beside the others: it changes nothing the window shows
    QThread* m_stockWorker = nullptr;
    QTimer* m_taskFlush = nullptr; // the view learns of new task lines together
    bool m_closing = false;
    bool m_stockListDue = false; // the stock list timer starts once the first selection is done
    // What Text1 and 测试结果 show, to leave a text the box already holds alone without reading it back.
    QString m_text1Shown;
    bool m_text1Enlarged = false; // double-clicked to fill the window
    QHash<QWidget*, QRect> m_designed;
    QString m_testResultShown;

    QLineEdit* m_tdxFolder = nullptr;
    QPushButton* m_chooseTdxFolder = nullptr; // 选择…, a folder dialog for 通达信目录
    QLineEdit* m_text3 = nullptr;
    QComboBox* m_dataName = nullptr;
    QLineEdit* m_dataNumber = nullptr;
    QLabel* m_label5 = nullptr;
    QPlainTextEdit* m_text4 = nullptr;
    QPlainTextEdit* m_text5 = nullptr;
    QLabel* m_listSepStatus = nullptr;
    QLabel* m_dataSepStatus = nullptr;
    std::array<QLineEdit*, 4> m_indexBoxes{};
    std::array<QLabel*, 4> m_sampleLabels{};
    QPushButton* m_command4 = nullptr;
    QPushButton* m_command3 = nullptr;
    QPushButton* m_moreButton = nullptr; // 更多设置: opens the panel of the rule's other fields
    RuleOptionsPanel* m_ruleOptions = nullptr;
    QPlainTextEdit* m_testResult = nullptr;
    QPlainTextEdit* m_text1 = nullptr;
    QListView* m_list2 = nullptr;
    QLabel* m_label15 = nullptr; // the captions under Text1 and List2, which move as they grow
    QLabel* m_label16 = nullptr;
    QLabel* m_dropHint = nullptr;
    SourceListView* m_sourceList = nullptr;
    std::array<QPushButton*, 3> m_listButtons{};
    QPushButton* m_command7 = nullptr;
    QPushButton* m_batchButton = nullptr;
    QPushButton* m_undoButton = nullptr; // 撤销上次导入, enabled while a restore point exists
    QListView* m_tasks = nullptr;
    QWidget* m_jobStatus = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_jobText = nullptr; // what the job does or waits for
    QPushButton* m_stop = nullptr;
    QFrame* m_picture1 = nullptr;
    QLabel* m_label6 = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_checkTdx = nullptr; // 检查通达信数据, in the menu of 通达信目录
    QTimer* m_greyTimer = nullptr;
    QTimer* m_firstSelectionTimer = nullptr;
    QTimer* m_stockListTimer = nullptr;

    RecordListModel* m_recordModel = nullptr;
    LineListModel* m_taskModel = nullptr;
    SourceListModel* m_sourceModel = nullptr;
    Form3* m_form3 = nullptr;
};

} // namespace korvesta::gui
