#include "Form1.h"

#include "Form3.h"
#include "Job.h"
#include "LineListModel.h"
#include "MessageBoxPrompter.h"
#include "RecordListModel.h"
#include "RuleOptionsPanel.h"
#include "SourceListView.h"
#include "Twips.h"
#include "net/Http.h"
#include "net/PasswordMask.h"
#include "rules/SourceList.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QApplication>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace korvesta::gui {

namespace {

// Designed client size, and the smallest outer size the window may take.
constexpr int kWidthTwips = 15285;
constexpr int kHeightTwips = 9540;
constexpr int kMinOuterWidthTwips = 13140;
constexpr int kMinOuterHeightTwips = 9255;
constexpr int kRightGapTwips = 60;
constexpr int kBottomGapTwips = 100;

const QRect kText1Place = twipsRect(30, 5640, 6015, 1095);
const QRect kTaskPlace = twipsRect(0, 8280, 12855, 1110);
constexpr int kJobStatusHeight = 24;

const QColor kRed(255, 0, 0);
const QColor kDarkRed(192, 0, 0);

// Multi-line boxes hold CR LF as the user typed it; the editor works with bare line feeds.
QString toEditor(const QString& text)
{
    QString shown = text;
    shown.replace(u"\r\n"_s, u"\n"_s);
    return shown;
}

QString fromEditor(const QString& text)
{
    QString typed = text;
    typed.replace(u'\n', u"\r\n"_s);
    return typed;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void setLineText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

void setEditorText(QPlainTextEdit* edit, const QString& text)
{
    if (fromEditor(edit->toPlainText()) != text)
        edit->setPlainText(toEditor(text));
}

// A source text may run to tens of millions of characters, more than a text box lays out in a
// blink: the box shows its start, and says how much more there is. The checks and the import
// read the whole text from the Workbench, never from the box.
constexpr qsizetype kShownChars = 256 * 1024;

// `shown` is what the box was last given: a text it already shows is not read back or compared,
// only recognised as the same text.
void setBigText(QPlainTextEdit* edit, QString& shown, const QString& text)
{
    if (shown.size() == text.size() && shown.constData() == text.constData())
        return;
    shown = text;
    if (text.size() <= kShownChars) {
        edit->setPlainText(toEditor(text));
        return;
    }
    // cut after a line end where there is one near, so the last line shown is whole
    qsizetype cut = text.lastIndexOf(u'\n', kShownChars - 1) + 1;
    if (cut < kShownChars / 2)
        cut = kShownChars;
    edit->setPlainText(toEditor(text.first(cut)) + u"\n……（全文共 "_s + QString::number(text.size())
                       + u" 字符，此处只显示开头 "_s + QString::number(cut) + u" 字符）"_s);
}

QListView* makeLineView(QWidget* parent, const QString& name)
{
    auto* view = new QListView(parent);
    view->setObjectName(name);
    // Long lists: every row the same height, laid out in batches, never one item per line.
    view->setUniformItemSizes(true);
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(2000);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return view;
}

} // namespace

Form1::Form1(Workbench& bench, QWidget* parent) : QWidget(parent), m_bench(bench)
{
    setObjectName(u"Form1"_s);
    setFont(designFont(font()));
    buildControls();
    connectBench();
    resize(twipsSize(kWidthTwips, kHeightTwips));
    setMinimumSize(twipsSize(kMinOuterWidthTwips, kMinOuterHeightTwips));
    showAll();
}

Form1::~Form1()
{
    // A window torn down mid-job waits for its workers, which never wait for this thread; what
    // they did is not applied.
    m_closing = true;
    // The widgets go after this body: nothing the Workbench says may reach them meanwhile, and
    // the folder box, which loses the focus as it goes, must not call back into this window.
    disconnect(&m_bench, nullptr, this, nullptr);
    disconnect(m_tdxFolder, nullptr, this, nullptr);
    for (auto [job, worker] : {std::pair{m_job.get(), m_worker}, std::pair{m_stockJob.get(), m_stockWorker}}) {
        if (!worker)
            continue;
        job->cancel();
        worker->wait();
        delete worker;
    }
}

void Form1::buildControls()
{
    const auto label = [this](QWidget* parent, const QString& name, const QString& text, int left, int top) {
        auto* widget = new QLabel(text, parent);
        widget->setObjectName(name);
        widget->move(px(left), px(top));
        widget->adjustSize();
        return widget;
    };
    const auto lineEdit = [this](const QString& name, const QRect& place) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(place);
        return edit;
    };
    const auto textBox = [this](const QString& name, const QRect& place) {
        auto* edit = new QPlainTextEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(place);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return edit;
    };
    const auto button = [this](QWidget* parent, const QString& name, const QString& text, const QRect& place) {
        auto* widget = new QPushButton(text, parent);
        widget->setObjectName(name);
        widget->setGeometry(place);
        widget->setAutoDefault(false);
        return widget;
    };

    label(this, u"Label2"_s, u"通达信根目录"_s, 120, 120);
    m_tdxFolder = lineEdit(u"通达信目录"_s, twipsRect(1320, 120, 11655, 270));
    // Where the box ends: a folder is chosen the way Windows users choose one.
    m_chooseTdxFolder = button(this, u"选择通达信目录"_s, u"选择…"_s, QRect());
    label(this, u"Label1_0"_s, u"数据源文件名"_s, 120, 480);
    m_text3 = lineEdit(u"Text3"_s, twipsRect(1320, 480, 11655, 270));

    label(this, u"Label4"_s, u"数据名称"_s, 120, 900);
    m_dataName = new QComboBox(this);
    m_dataName->setObjectName(u"数据名"_s);
    m_dataName->setGeometry(twipsRect(1320, 840, 3255, 300));
    m_dataNumber = lineEdit(u"数据号"_s, twipsRect(4680, 840, 615, 270));
    m_dataNumber->setEnabled(false);
    m_label5 = label(this, u"Label5"_s, u"字符串"_s, 5400, 900);
    setTextColor(m_label5, kRed);

    label(this, u"Label1_2"_s, u"列表分隔符"_s, 120, 1200);
    m_text4 = textBox(u"Text4"_s, twipsRect(1320, 1200, 4815, 615));
    m_listSepStatus = label(this, u"Label1_11"_s, QString(), 1320, 1920);
    label(this, u"Label1_1"_s, u"数据分隔符"_s, 120, 2280);
    m_text5 = textBox(u"Text5"_s, twipsRect(1320, 2160, 4815, 615));
    m_dataSepStatus = label(this, u"Label1_12"_s, QString(), 1320, 2880);
    m_text4->installEventFilter(this);
    m_text5->installEventFilter(this);

    const std::array<int, 4> captionTops{3270, 3630, 4005, 4380};
    const std::array<int, 4> boxTops{3240, 3600, 3960, 4320};
    const std::array<int, 4> sampleTops{3240, 3600, 3960, 4380};
    const std::array<int, 4> sampleIndex{10, 9, 8, 7};
    for (int i = 0; i < 4; ++i) {
        const QString name = Workbench::indexBoxName(Workbench::IndexBox(i));
        label(this, u"Label1_"_s + QString::number(3 + i), name, 120, captionTops[i]);
        m_indexBoxes[i] = lineEdit(name, twipsRect(1320, boxTops[i], 495, 270));
        m_sampleLabels[i] = label(this, u"Label1_"_s + QString::number(sampleIndex[i]), name, 2040, sampleTops[i]);
    }

    m_command4 = button(this, u"Command4"_s, u"测试导入"_s, twipsRect(4200, 3660, 1575, 435));
    m_command3 = button(this, u"Command3"_s, u"保存规则"_s, twipsRect(4200, 4200, 1575, 375));
    // In the free place above 测试导入: the fields the designed window has no box for.
    m_moreButton = button(this, u"更多设置"_s, u"更多设置"_s, twipsRect(4200, 3240, 1575, 345));

    m_testResult = textBox(u"测试结果"_s, twipsRect(30, 4680, 6015, 615));
    m_testResult->setReadOnly(true);
    label(this, u"Label1_14"_s, u"上框为分隔符分隔后产生的序号，请参照上框内容填写相应的序号"_s, 0, 5370);
    m_text1 = textBox(u"Text1"_s, kText1Place);
    m_text1->setReadOnly(true);
    m_text1->viewport()->installEventFilter(this);
    m_label15 = label(this, u"Label1_15"_s, u"上框为数据源源码"_s, 0, 6810);
    m_recordModel = new RecordListModel(this);
    m_list2 = makeLineView(this, u"List2"_s);
    m_list2->setModel(m_recordModel);
    m_list2->setGeometry(twipsRect(30, 7080, 6015, 750));
    m_label16 = label(this, u"Label1_16"_s, u"上框为整理导入数据后结果,点击“测试导入”按钮后出现数据才算规则正确"_s,
                      0, 7920);

    m_sourceModel = new SourceListModel(m_bench.sources(), this);
    m_sourceList = new SourceListView(this);
    m_sourceList->setObjectName(u"文件列表"_s);
    m_sourceList->setModel(m_sourceModel);
    m_sourceList->setGeometry(twipsRect(6240, 840, 6735, 6570));
    m_sourceList->setDragDropMode(QAbstractItemView::DropOnly);
    m_sourceList->viewport()->setAcceptDrops(true);
    m_sourceList->setDropIndicatorShown(false);
    m_sourceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sourceList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dropHint = label(this, u"Label1_13"_s, u"本地文件可以直接拖动到上面列表中"_s, 6480, 7530);
    m_undoButton = button(this, u"撤销上次导入"_s, u"撤销上次导入"_s, twipsRect(11400, 7440, 1575, 330));
    setTextColor(m_dropHint, kRed);

    const std::array<QString, 3> listCaptions{u"全选"_s, u"反选"_s, u"删除选中"_s};
    for (int i = 0; i < 3; ++i) {
        m_listButtons[i] = button(this, u"操作按钮_"_s + QString::number(i), listCaptions[i],
                                  twipsRect(6360 + 1560 * i, 7800, 1455, 375));
    }
    m_command7 = button(this, u"Command7"_s, u"添加网址"_s, twipsRect(11040, 7800, 1575, 375));
    m_batchButton = button(this, u"一键写入"_s, u"一键导入选中"_s, twipsRect(12720, 7800, 1575, 375));

    m_taskModel = new LineListModel(m_bench.tasks(), this);
    m_tasks = makeLineView(this, u"任务完成度"_s);
    m_tasks->setModel(m_taskModel);
    m_tasks->setGeometry(kTaskPlace);

    // Below the task list while a batch runs: how far it is, and a way to stop it.
    m_jobStatus = new QWidget(this);
    m_jobStatus->setObjectName(u"jobStatus"_s);
    m_progress = new QProgressBar(m_jobStatus);
    m_progress->setObjectName(u"jobProgress"_s);
    m_progress->setRange(0, 0);
    m_jobText = new QLabel(m_jobStatus);
    m_jobText->setObjectName(u"jobText"_s);
    m_stop = button(m_jobStatus, u"stopButton"_s, u"停止"_s, QRect());
    m_jobStatus->hide();

    // Where the controls that grow or move with the window were designed to stand.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             m_testResult, m_text1, m_label15, m_list2, m_label16, m_sourceList, m_dropHint, m_undoButton,
             m_listButtons[0], m_listButtons[1], m_listButtons[2], m_command7, m_batchButton})
        m_designed.insert(widget, widget->geometry());

    // Over the lower part of the source list, which the rule's fields do not need while they
    // are edited; Text1 and 测试结果 stay in sight.
    m_ruleOptions = new RuleOptionsPanel(m_bench, this);
    m_ruleOptions->hide();
    connect(m_moreButton, &QPushButton::clicked, this, [this] {
        m_ruleOptions->setVisible(!m_ruleOptions->isVisible());
        m_ruleOptions->raise();
    });

    m_picture1 = new QFrame(this);
    m_picture1->setObjectName(u"Picture1"_s);
    m_picture1->setGeometry(twipsRect(1920, 3240, 4095, 615));
    m_picture1->setFrameShape(QFrame::Box);
    m_picture1->setAutoFillBackground(true);
    m_label6 = new QLabel(m_picture1);
    m_label6->setObjectName(u"Label6"_s);
    m_label6->setGeometry(4, 2, m_picture1->width() - 32, m_picture1->height() - 4);
    m_label6->setWordWrap(true);
    setTextColor(m_label6, kDarkRed);
    auto* close = button(m_picture1, u"Command5"_s, u"X"_s, QRect(m_picture1->width() - 24, 4, 20, 20));
    m_picture1->hide();
    connect(close, &QPushButton::clicked, this, [this] { m_bench.hidePanel(); });

    m_menu = new QMenu(this);
    m_menu->setObjectName(u"菜单"_s);
    const auto menuItem = [this](const QString& name, const QString& text, auto handler) {
        QAction* action = m_menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
    };
    menuItem(u"导出规则"_s, u"导出规则"_s, [this] {
        request(JobKind::Other, [this] { return m_bench.exportRuleJob(currentEntryText()); }, u"正在导出规则"_s);
    });
    menuItem(u"复制规则"_s, u"复制规则"_s, [this] { copyRule(); });
    for (const auto& [name, caption, kind] : {std::tuple{u"创建数据号"_s, u"创建字符数据号"_s, DataKind::String},
                                              std::tuple{u"创建字符数据号"_s, u"创建序列数据号"_s, DataKind::Series}}) {
        menuItem(name, caption, [this, kind] {
            request(
                JobKind::Other,
                [this, kind] { return m_bench.createDataNumberJob(currentEntryText(), kind); },
                u"正在创建数据号"_s);
        });
    }

    // The check reads the folder of this box, so it stands in the box's own menu.
    m_checkTdx = new QAction(u"检查通达信数据"_s, this);
    m_checkTdx->setObjectName(u"检查通达信数据"_s);
    m_tdxFolder->setContextMenuPolicy(Qt::CustomContextMenu);

    m_taskFlush = new QTimer(this);
    m_taskFlush->setSingleShot(true);
    m_taskFlush->setInterval(0);
    connect(m_taskFlush, &QTimer::timeout, this, &Form1::flushTaskLines);

    m_greyTimer = new QTimer(this);
    m_greyTimer->setSingleShot(true);
    m_greyTimer->setInterval(300);
    connect(m_greyTimer, &QTimer::timeout, this, [this] {
        if (!m_busy)
            return;
        setCommandsEnabled(false);
        showJobStatus();
    });

    m_firstSelectionTimer = new QTimer(this);
    m_firstSelectionTimer->setObjectName(u"延迟读取默认"_s);
    m_firstSelectionTimer->setSingleShot(true);
    m_firstSelectionTimer->setInterval(1000);
    m_stockListTimer = new QTimer(this);
    m_stockListTimer->setObjectName(u"延迟获取股票代码"_s);
    m_stockListTimer->setSingleShot(true);
    m_stockListTimer->setInterval(1000);

    m_form3 = new Form3(m_bench, this);
    connect(m_form3, &Form3::addRequested, this, [this] {
        // Adding saves the rule, which fetches a web source again; the dialog closes once the
        // entry is listed and the save's question answered.
        request(JobKind::Other, [this] {
            bool added = false;
            std::unique_ptr<Job> save = m_bench.addWebSourceJob(&added);
            if (added)
                m_form3->close();
            return save;
        }, u"正在读取网页 "_s + m_bench.webAddress());
    });

    // ----- events forwarded to the Workbench
    connect(m_tdxFolder, &QLineEdit::textEdited, this, [this](const QString& text) { m_bench.setTdxFolder(text); });
    // Enter or leaving the box: the folder's catalogue is read. A job has disabled the box, and
    // a closing window takes the focus from it too.
    connect(m_tdxFolder, &QLineEdit::editingFinished, this, [this] {
        if (!m_busy && !m_closing)
            m_bench.changeTdxFolder(m_tdxFolder->text());
    });
    connect(m_chooseTdxFolder, &QPushButton::clicked, this, &Form1::chooseTdxFolder);
    connect(m_text3, &QLineEdit::textEdited, this, [this](const QString& text) { m_bench.setSource(text); });
    connect(m_dataName, &QComboBox::activated, this, [this](int index) { m_bench.catalogue().select(index); });
    connect(m_text4, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing)
            m_bench.setListSeparator(fromEditor(m_text4->toPlainText()));
    });
    connect(m_text5, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing)
            m_bench.setDataSeparator(fromEditor(m_text5->toPlainText()));
    });
    for (int i = 0; i < 4; ++i) {
        connect(m_indexBoxes[i], &QLineEdit::textEdited, this,
                [this, i](const QString& text) { m_bench.setIndex(Workbench::IndexBox(i), text); });
    }
    // A test import may go through a million rows, a save fetches a web source again.
    // failures are shown by the Workbench
    connect(m_command4, &QPushButton::clicked, this,
            [this] { request(JobKind::Other, [this] { return m_bench.testImportJob(); }, u"正在测试导入"_s); });
    connect(m_command3, &QPushButton::clicked, this, [this] {
        request(
            JobKind::Other, [this] { return m_bench.saveRuleJob(); }, readingText(m_bench.rule().source));
    });
    // A new current line, by mouse or by keyboard, selects its source.
    connect(m_sourceList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (!m_showing && index.isValid() && index.row() != m_bench.sources().current())
                    selectEntry(index.row());
            });
    // A click selects its entry even where it moves nothing: the current entry again (a web
    // source is fetched anew), or the entry of a tick box.
    connect(m_sourceList, &SourceListView::clickedInPlace, this, &Form1::selectEntry);
    connect(m_sourceList, &SourceListView::filesDropped, this, [this](const QStringList& paths) {
        if (!m_busy)
            (void)m_bench.dropFiles(paths); // a failed list write is in the task list
    });
    connect(m_sourceList, &SourceListView::rightPressed, this, &Form1::showMenu);
    connect(m_tdxFolder, &QLineEdit::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = m_tdxFolder->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        menu->addAction(m_checkTdx);
        menu->popup(m_tdxFolder->mapToGlobal(pos));
    });
    // Every problem goes into the task list; a repair is asked for and can be undone.
    connect(m_checkTdx, &QAction::triggered, this,
            [this] {
                request(JobKind::Batch, [this] { return m_bench.checkAndOfferRepairJob(); }, u"正在检查通达信数据"_s);
            });
    for (int i = 0; i < 3; ++i)
        connect(m_listButtons[i], &QPushButton::clicked, this, [this, i] { m_bench.sources().apply(ListCommand(i)); });
    connect(m_command7, &QPushButton::clicked, this, &Form1::openWebDialog);
    connect(m_batchButton, &QPushButton::clicked, this, &Form1::startBatch);
    connect(m_undoButton, &QPushButton::clicked, this, [this] {
        // what was done is in the task list
        request(JobKind::Batch, [this] { return m_bench.restoreJob(); }, u"正在撤销上次导入"_s);
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // The job stops at its next safe point: what it committed stays, nothing more is written.
        m_stop->setEnabled(false);
        m_pending = {};
        if (m_job)
            m_job->cancel();
    });

    connect(m_firstSelectionTimer, &QTimer::timeout, this, [this] {
        m_stockListDue = true;
        const QString first = m_bench.sources().entry(0);
        request(
            JobKind::Select, [this] { return m_bench.firstSelectionJob(); },
            first.isEmpty() ? QString() : readingText(first));
    });
    connect(m_stockListTimer, &QTimer::timeout, this, [this] {
        // a failed refresh keeps the list there is; the next day's start tries again
        if (m_stockWorker || m_closing)
            return;
        m_stockJob = m_bench.stockListJob();
        m_stockWorker = QThread::create([job = m_stockJob.get()] { job->run(); });
        connect(m_stockWorker, &QThread::finished, this, [this] {
            m_stockWorker->wait();
            m_stockWorker->deleteLater();
            m_stockWorker = nullptr;
            std::unique_ptr<Job> job = std::move(m_stockJob);
            if (!m_closing)
                (void)job->apply();
        });
        m_stockWorker->start();
    });
}

void Form1::connectBench()
{
    // No worker touches the Workbench: the window shows each change as it is made.
    connect(&m_bench, &Workbench::ruleChanged, this, &Form1::showRule);
    connect(&m_bench, &Workbench::textChanged, this, &Form1::showText);
    connect(&m_bench, &Workbench::recordsChanged, this, &Form1::showRecords);
    connect(&m_bench, &Workbench::labelsChanged, this, &Form1::showLabels);
    connect(&m_bench, &Workbench::statusChanged, this, &Form1::showStatus);
    connect(&m_bench.catalogue(), &CatalogueChoice::changed, this, &Form1::showCatalogue);
    connect(&m_bench.sources(), &SourceListEditor::changed, this, &Form1::showSourceList);
    connect(&m_bench, &Workbench::restorePointChanged, this, &Form1::showRestorePoint);
    // A batch brings its lines in blocks, often many a second: they go into the view together.
    connect(&m_bench, &Workbench::taskLinesAdded, this, [this] {
        if (!m_taskFlush->isActive())
            m_taskFlush->start();
    });
    connect(&m_bench, &Workbench::taskListCleared, m_taskModel, &LineListModel::reset);
    connect(&m_bench, &Workbench::batchProgress, this,
            [this](int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal) {
                showBatchProgress(source, done, total, sourcesDone, sourcesTotal);
            });
    connect(&m_bench, &Workbench::batchSourceStarted, this,
            [this](int source, int sourcesDone, int sourcesTotal) {
                showDoing(readingText(m_bench.sources().entry(source)));
                showBatchProgress(source, 0, 0, sourcesDone, sourcesTotal);
            });
    connect(&m_bench, &Workbench::captionChanged, this, [this](const QString& caption) { setWindowTitle(caption); });
}

void Form1::startUp(const std::optional<QString>& tdxFolderOverride)
{
    m_bench.startUp(tdxFolderOverride);
    showAll();
    m_firstSelectionTimer->start();
}

// ----- showing the Workbench

void Form1::showAll()
{
    setWindowTitle(m_bench.caption());
    showRule();
    showText();
    showRecords();
    showLabels();
    showStatus();
    showCatalogue();
    showSourceList();
    m_taskModel->reset();
    showRestorePoint();
}

void Form1::showRestorePoint()
{
    m_undoButton->setEnabled(!m_busy && m_bench.hasRestorePoint());
}

void Form1::showRule()
{
    m_showing = true;
    const ImportRule& rule = m_bench.rule();
    setLineText(m_tdxFolder, m_bench.tdxFolder());
    setLineText(m_text3, rule.source);
    setEditorText(m_text4, rule.listSeparator);
    setEditorText(m_text5, rule.dataSeparator);
    for (int i = 0; i < 4; ++i)
        setLineText(m_indexBoxes[i], m_bench.index(Workbench::IndexBox(i)));
    m_showing = false;
    m_ruleOptions->showRule();
    m_moreButton->setText(RuleOptionsPanel::buttonText(rule));
    m_moreButton->setToolTip(RuleOptionsPanel::setFields(rule).join(u'\n'));
}

void Form1::showText()
{
    m_showing = true;
    setBigText(m_text1, m_text1Shown, m_bench.shownText());
    m_showing = false;
    setBigText(m_testResult, m_testResultShown, m_bench.testResult());
}

void Form1::showRecords()
{
    m_recordModel->setRecords(m_bench.extraction());
}

void Form1::showLabels()
{
    const SampleLabels labels = m_bench.sampleLabels();
    const std::array<QString, 4> texts{labels.code, labels.time, labels.string, labels.value};
    for (int i = 0; i < 4; ++i) {
        m_sampleLabels[i]->setText(texts[i]);
        m_sampleLabels[i]->adjustSize();
    }
    setBigText(m_testResult, m_testResultShown, m_bench.testResult());
}

void Form1::showStatus()
{
    const auto show = [](QLabel* label, const StatusLine& status) {
        label->setText(status.text);
        label->adjustSize();
        setTextColor(label, status.ok ? QColor(Qt::black) : kDarkRed);
    };
    show(m_listSepStatus, m_bench.listSeparatorStatus());
    show(m_dataSepStatus, m_bench.dataSeparatorStatus());
    m_label6->setText(m_bench.panelMessage());
    m_picture1->setVisible(m_bench.panelVisible());
    if (m_bench.panelVisible())
        m_picture1->raise();
}

void Form1::showCatalogue()
{
    const QList<DataNumber>& catalogue = m_bench.catalogue().entries();
    bool same = m_dataName->count() == catalogue.size();
    for (int i = 0; same && i < catalogue.size(); ++i) {
        same = m_dataName->itemText(i) == catalogue.at(i).name
            && m_dataName->itemData(i).toInt() == int(catalogue.at(i).number);
    }
    if (!same) {
        const QSignalBlocker blocker(m_dataName);
        m_dataName->clear();
        for (const DataNumber& entry : catalogue) {
            m_dataName->addItem(entry.name, int(entry.number));
            if (!entry.nameEnds) {
                const int item = m_dataName->count() - 1;
                m_dataName->setItemData(item, unterminatedNameWarning(entry), Qt::ToolTipRole);
                m_dataName->setItemData(item, kDarkRed, Qt::ForegroundRole);
            }
        }
    }
    {
        const QSignalBlocker blocker(m_dataName);
        m_dataName->setCurrentIndex(m_bench.catalogue().selected());
    }
    setLineText(m_dataNumber, m_bench.catalogue().numberText());
    m_label5->setText(m_bench.catalogue().kindText());
    m_label5->adjustSize();
}

void Form1::showSourceList()
{
    const QScopedValueRollback showing(m_showing, true);
    m_sourceModel->refresh();
    const int current = m_bench.sources().current();
    QItemSelectionModel* selection = m_sourceList->selectionModel();
    if (current >= 0 && current < m_sourceModel->rowCount())
        selection->setCurrentIndex(m_sourceModel->index(current), QItemSelectionModel::ClearAndSelect);
    else
        selection->clear();
}

// ----- layout

void Form1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isMinimized())
        return;
    // The smallest size counts the frame, which is known only once the window is shown.
    const QSize frame = frameGeometry().size() - size();
    const QSize smallest = twipsSize(kMinOuterWidthTwips, kMinOuterHeightTwips) - frame;
    if (minimumSize() != smallest)
        setMinimumSize(smallest);
    if (width() < smallest.width() || height() < smallest.height()) {
        resize(size().expandedTo(smallest));
        return;
    }
    layoutResizable();
}

void Form1::layoutResizable()
{
    // Room beyond the designed size goes to the boxes a user reads: the left column's text boxes
    // take half the width (the right column moves over by it) and the source text and the records
    // half the height, the task list the rest. At the designed size and below, every control
    // stands where it was designed.
    const QSize designed = twipsSize(kWidthTwips, kHeightTwips);
    const int wider = std::max(0, width() - designed.width()) / 2;
    const int taller = std::max(0, height() - designed.height()) / 2;
    const int text1Taller = taller * 3 / 5;
    const auto place = [this](QWidget* widget, int right, int down, int widen, int heighten) {
        const QRect at = m_designed.value(widget);
        widget->setGeometry(at.x() + right, at.y() + down, at.width() + widen, at.height() + heighten);
    };
    place(m_testResult, 0, 0, wider, 0);
    place(m_text1, 0, 0, wider, text1Taller);
    place(m_label15, 0, text1Taller, 0, 0);
    place(m_list2, 0, text1Taller, wider, taller - text1Taller);
    place(m_label16, 0, taller, 0, 0);
    place(m_sourceList, wider, 0, 0, taller);
    for (QWidget* below :
         std::initializer_list<QWidget*>{m_dropHint, m_undoButton, m_listButtons[0], m_listButtons[1],
                                         m_listButtons[2], m_command7, m_batchButton})
        place(below, wider, taller, 0, 0);

    const int widthTwips = width() * kTwipsPerPixel;
    const int heightTwips = height() * kTwipsPerPixel;
    const auto stretch = [widthTwips](QWidget* widget) {
        const int leftTwips = widget->x() * kTwipsPerPixel;
        widget->resize(px(widthTwips - leftTwips - kRightGapTwips), widget->height());
    };
    stretch(m_sourceList);
    stretch(m_tdxFolder);
    stretch(m_text3);
    // 选择… takes the end of the folder box.
    constexpr int kChooseWidth = 56;
    QRect folder = m_tdxFolder->geometry();
    folder.setWidth(folder.width() - kChooseWidth - 4);
    m_tdxFolder->setGeometry(folder);
    m_chooseTdxFolder->setGeometry(folder.right() + 5, folder.y(), kChooseWidth, folder.height());

    const int tasksTop = kTaskPlace.y() + taller;
    QRect tasks(kTaskPlace.x(), tasksTop, px(widthTwips - kTaskPlace.x() * kTwipsPerPixel - kRightGapTwips),
                px(heightTwips - kBottomGapTwips) - tasksTop);
    if (m_jobStatus->isVisible()) {
        tasks.setHeight(tasks.height() - kJobStatusHeight);
        m_jobStatus->setGeometry(tasks.x(), tasks.bottom() + 3, tasks.width(), kJobStatusHeight - 2);
        // the words first, then the bar, then 停止
        const int words = m_jobStatus->width() / 2;
        m_jobText->setGeometry(4, 0, words - 8, m_jobStatus->height());
        m_stop->setGeometry(m_jobStatus->width() - 80, 0, 80, m_jobStatus->height());
        m_progress->setGeometry(words, 0, m_jobStatus->width() - 88 - words, m_jobStatus->height());
    }
    m_tasks->setGeometry(tasks);

    const QRect list = m_sourceList->geometry();
    const QSize options(std::min(px(6480), list.width() - 16), px(3000));
    m_ruleOptions->setGeometry(QRect(list.bottomLeft() + QPoint(8, -options.height() - 8), options));

    if (m_text1Enlarged) {
        m_text1->setGeometry(rect());
        m_text1->raise();
    }
}

void Form1::toggleText1()
{
    m_text1Enlarged = !m_text1Enlarged;
    layoutResizable();
}

bool Form1::blocksWhileJobRuns(QObject* watched, QEvent* event) const
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    // Until the commands are shown disabled, their input goes nowhere; the rest of the window
    // (scrolling, reading, 停止, the source list during a selection) stays as it is.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    const QList<QWidget*> conflicting = conflictingWidgets();
    return std::any_of(conflicting.cbegin(), conflicting.cend(),
                       [widget](QWidget* command) { return command == widget || command->isAncestorOf(widget); });
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (m_busy && blocksWhileJobRuns(watched, event))
        return true;
    if (watched == m_text1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        toggleText1();
        return true;
    }
    if (event->type() == QEvent::KeyRelease && !m_showing) {
        if (watched == m_text4)
            m_bench.listSeparatorKeyReleased();
        else if (watched == m_text5)
            m_bench.dataSeparatorKeyReleased();
    }
    return QWidget::eventFilter(watched, event);
}

// ----- commands

QString Form1::currentEntryText() const
{
    return m_bench.sources().entry(m_bench.sources().current());
}

void Form1::selectEntry(int row)
{
    // The entry is current at once; its rule and text follow when they are read. A click during
    // a selection stops it and selects again.
    if (m_jobKind != JobKind::Select && m_busy)
        return;
    if (!m_bench.sources().setCurrent(row))
        return;
    const QString entry = m_bench.sources().entry(row);
    request(JobKind::Select, [this, entry] { return m_bench.selectJob(entry); }, readingText(entry));
}

void Form1::showMenu(const QPoint& globalPos)
{
    if (m_busy || m_bench.sources().entries().isEmpty() || !SourceEntry::isWeb(currentEntryText()))
        return;
    m_menu->popup(globalPos);
}

void Form1::openWebDialog()
{
    const bool open = m_form3->isVisible();
    const QString address = m_bench.webAddress();
    const QString note = m_bench.webNote();
    m_bench.openWebDialog();
    if (open) {
        // Already open: only brought to the front, with what the user typed there.
        m_bench.setWebAddress(address);
        m_bench.setWebNote(note);
    } else {
        m_form3->load();
    }
    m_form3->show();
    m_form3->raise();
    m_form3->activateWindow();
}

void Form1::copyRule()
{
    const QString entry = currentEntryText();
    if (!SourceEntry::hasNote(entry))
        return;
    if (!m_form3->isVisible())
        m_form3->load();
    m_bench.copyRule(entry);
    m_form3->show();
    m_form3->raise();
    m_form3->activateWindow();
}

void Form1::chooseTdxFolder()
{
    if (const std::optional<QString> folder =
            MessageBoxPrompter::chooseFolder(this, u"选择通达信目录"_s, m_bench.tdxPath())) {
        m_bench.changeTdxFolder(*folder);
    }
}

void Form1::startBatch()
{
    // The job takes its snapshot here; its lines, progress and result come back as signals,
    // so the worker touches nothing the window reads.
    request(JobKind::Batch, [this] { return m_bench.batchJob(); }, u"正在导入"_s);
}

QString Form1::readingText(const QString& entry) const
{
    if (SourceEntry::isWeb(entry)) {
        return u"正在读取网页 "_s + SourceEntry::address(entry) + u"（最多等待 "_s +
               QString::number(kHttpLimitMs / 1000) + u" 秒）"_s;
    }
    return u"正在读取 "_s + entry;
}

void Form1::showDoing(const QString& doing)
{
    // what is being done names the source, its address without its password
    const QString shown = maskPasswords(doing);
    m_jobText->setText(shown);
    m_jobText->setToolTip(shown); // a long address is cut in the line
}

void Form1::showBatchProgress(int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal)
{
    if (sourcesTotal <= 0)
        return;
    m_progress->setFormat(QString::number(std::min(sourcesDone + 1, sourcesTotal)) + u'/' +
                          QString::number(sourcesTotal) + u" 源"_s);
    if (total > 0)
        showDoing(u"正在写入 "_s + m_bench.sources().entry(source));
    // Each source is a share of the bar, filled as its records are written.
    constexpr int kStepsPerSource = 1000;
    m_progress->setRange(0, sourcesTotal * kStepsPerSource);
    const qint64 within = total > 0 ? kStepsPerSource * std::min(done, total) / total : 0;
    m_progress->setValue(std::min(sourcesDone, sourcesTotal) * kStepsPerSource + int(within));
}

void Form1::flushTaskLines()
{
    m_taskModel->showNew();
}

// ----- work on the worker thread

QList<QWidget*> Form1::conflictingWidgets() const
{
    QList<QWidget*> widgets{m_tdxFolder,      m_chooseTdxFolder, m_text3,          m_dataName, m_text4,
                            m_text5,          m_command4,        m_command3,       m_command7, m_batchButton,
                            m_listButtons[0], m_listButtons[1],  m_listButtons[2], m_picture1, m_undoButton};
    for (QLineEdit* box : m_indexBoxes)
        widgets.append(box);
    if (m_jobKind != JobKind::Select)
        widgets.append(m_sourceList);
    widgets += m_ruleOptions->fields();
    if (m_form3)
        widgets += m_form3->commandWidgets();
    return widgets;
}

void Form1::setCommandsEnabled(bool enabled)
{
    for (QWidget* widget : conflictingWidgets())
        widget->setEnabled(enabled);
    m_menu->setEnabled(enabled);
    m_checkTdx->setEnabled(enabled);
    if (enabled)
        showRestorePoint();
}

void Form1::showJobStatus()
{
    if (m_jobStatus->isVisible())
        return;
    m_progress->setRange(0, 0);
    m_jobStatus->show();
    layoutResizable();
}

void Form1::request(JobKind kind, JobMaker make, const QString& doing)
{
    if (m_closing)
        return;
    if (m_busy) {
        // Only a selection waits, and stops another; the other commands are disabled meanwhile.
        if (kind == JobKind::Select) {
            // what it does is shown once it starts
            m_pending = [this, make = std::move(make), doing] {
                showDoing(doing);
                return make();
            };
            if (m_job && m_jobKind == JobKind::Select)
                m_job->cancel();
        }
        return;
    }
    m_busy = true;
    m_jobKind = kind;
    showDoing(doing);
    // Input to the conflicting commands stops at once; they are shown disabled only when the
    // job takes long enough to be noticed, so a quick one does not make the window flicker.
    qApp->installEventFilter(this);
    m_greyTimer->start();
    m_undoButton->setEnabled(false);
    if (kind == JobKind::Batch) {
        setCommandsEnabled(false);
        showJobStatus();
    }
    // The job's questions are asked here, over what the window shows now.
    runJob(make());
}

void Form1::runJob(std::unique_ptr<Job> job)
{
    if (m_closing)
        job.reset();
    if (!job) {
        jobsDone();
        return;
    }
    m_job = std::move(job);
    m_stop->setEnabled(true);
    m_worker = QThread::create([job = m_job.get()] { job->run(); });
    connect(m_worker, &QThread::finished, this, &Form1::onJobDone);
    m_worker->start();
}

void Form1::onJobDone()
{
    QThread* worker = std::exchange(m_worker, nullptr);
    worker->wait();
    worker->deleteLater();
    std::unique_ptr<Job> job = std::move(m_job);
    // The result is shown, and what follows it asks its questions, only in a window that stays.
    runJob(m_closing ? nullptr : job->apply());
}

void Form1::jobsDone()
{
    if (m_pending && !m_closing) {
        if (m_jobKind != JobKind::Select) {
            // a selection that waited for another command: the list is usable again meanwhile
            setCommandsEnabled(true);
            m_jobStatus->hide();
            m_jobKind = JobKind::Select;
            m_greyTimer->start();
        }
        runJob(std::exchange(m_pending, {})());
        return;
    }
    m_pending = {};
    m_busy = false;
    qApp->removeEventFilter(this);
    m_greyTimer->stop();
    m_jobStatus->hide();
    layoutResizable();
    setCommandsEnabled(true);
    if (std::exchange(m_stockListDue, false))
        m_stockListTimer->start();
    flushTaskLines(); // the job's last lines are shown when its commands come back
    emit jobFinished();
    if (m_closing)
        close();
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        // The job stops at its next safe point and nothing more is applied; then the window closes.
        m_closing = true;
        m_pending = {};
        m_stop->setEnabled(false);
        if (m_job)
            m_job->cancel();
        event->ignore();
        return;
    }
    m_closing = true;
    m_firstSelectionTimer->stop();
    m_stockListTimer->stop();
    if (m_form3)
        m_form3->close();
    event->accept();
}

} // namespace korvesta::gui
