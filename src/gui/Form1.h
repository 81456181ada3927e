#pragma once

#include "Workbench.h"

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
class ImportJob;
}

namespace korvesta::gui {

class Form3;
class LineListModel;
class RecordListModel;
class SourceListModel;
class SourceListView;

// The main window: shows the Workbench and forwards the user's events to it. Long work runs
// on a worker thread while the commands that would conflict with it are disabled.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(Workbench& bench, QWidget* parent = nullptr);
    ~Form1() override;

    // Window load: start-up, then the two one-shot timers.
    void startUp(const std::optional<QString>& tdxFolderOverride = std::nullopt);

    Form3* webDialog() const { return m_form3; }
    bool jobRunning() const { return m_job != nullptr; }

signals:
    // A job on the worker thread ended and the window shows the Workbench again.
    void jobFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class JobKind { Select, Batch };

    void buildControls();
    void connectBench();
    void layoutResizable();
    void toggleText1();

    // then runs on the window's thread once the work is done and the window shows it.
    void runJob(JobKind kind, std::function<void()> work, std::function<void()> then = {});
    bool blocksWhileJobRuns(QObject* watched, QEvent* event) const;
    void onJobDone();
    void setCommandsEnabled(bool enabled);
    void showBatchProgress(qint64 done, qint64 total, int sourcesDone, int sourcesTotal);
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
    void showMenu(const QPoint& globalPos);
    QString currentEntryText() const;
    void startBatch();
    void showRestorePoint();

    Workbench& m_bench;
    bool m_showing = false; // widgets are being set from the Workbench
    QThread* m_job = nullptr;
    JobKind m_jobKind = JobKind::Select;
    std::function<void()> m_then;
    ImportJob* m_batch = nullptr; // the batch being run, for its cancel; owned by the worker's work
    QStringList m_pendingTasks;   // task lines not yet in the view, added together
    QTimer* m_taskFlush = nullptr;
    bool m_closeAfterJob = false;
    bool m_stockListDue = false; // the stock list timer starts once the first selection is done

    QLineEdit* m_tdxFolder = nullptr;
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
    QPlainTextEdit* m_testResult = nullptr;
    QPlainTextEdit* m_text1 = nullptr;
    QListView* m_list2 = nullptr;
    SourceListView* m_sourceList = nullptr;
    std::array<QPushButton*, 3> m_listButtons{};
    QPushButton* m_command7 = nullptr;
    QPushButton* m_batchButton = nullptr;
    QPushButton* m_undoButton = nullptr; // 撤销上次导入, enabled while a restore point exists
    QListView* m_tasks = nullptr;
    QWidget* m_jobStatus = nullptr;
    QProgressBar* m_progress = nullptr;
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
