#include "FakeTdxWindows.h"
#include "ImportJob.h"
#include "GuiTestSupport.h"
#include "Fixture.h"
#include "Form1.h"
#include "Form3.h"
#include "MessageBoxPrompter.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"
#include "app/Files.h"
#include "rules/SourceList.h"
#include "app/Gbk.h"
#include "app/Ini.h"
#include "Oracles.h"
#include "rules/RuleFile.h"
#include "tdx/DataCatalogue.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace korvesta;
using namespace korvesta::gui;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSeriesText = u"代码|日期|收盘\r\n600000|2016-07-22|14534.5\r\n1|2016-07-22|8.5\r\n"
                            u"600000|2016-07-20|3\r\n"_s;

// A page that never comes: the fetch, counted in `asked`, ends only when it is cancelled (or,
// should the cancel not arrive, after a while, so that a failing test does not hang).
SourceFetcher pageNeverComes(QSemaphore& asked)
{
    return SourceFetcher([&asked](const QString&, int, const HttpHeaders&, const CancelFlag* cancel) {
        asked.release();
        (void)waitForCancel(cancel, 10000);
        return QString();
    });
}

// A page refused with HTTP 404 once the test releases `gate`; each fetch is counted in `asked`.
SourceFetcher pageRefusedWhenLet(QSemaphore& asked, QSemaphore& gate)
{
    return SourceFetcher([&asked, &gate](const QString& address, int, const HttpHeaders&, const CancelFlag*) {
        asked.release();
        gate.acquire();
        return Result<QString>(fail(u"网页读取失败 "_s + address + u" 服务器没有给出数据 HTTP 404"_s));
    });
}

} // namespace

class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlsInTheirPlaces_data();
    void controlsInTheirPlaces();
    void startUpFillsListAndCaption();
    void unreadableDataNameIsMarked();
    void delayedSelectionFillsRecords();
    void resizeBelowMinimumSnapsBack_data();
    void resizeBelowMinimumSnapsBack();
    void text1DoubleClickToggles();
    void growingWindowGivesRoomToTexts();
    void indexPanelAppearsAndHides();
    void menuShowsForWebEntriesOnly_data();
    void menuShowsForWebEntriesOnly();
    void deleteAsksInBoxesCaptioned();
    void batchFromButtonWritesWhatHeadlessWrites();
    void demoWorksStartedInTheExeFolder();
    void commandsWaitWhileBatchRuns();
    void batchWithNothingTickedSaysSo();
    void closingDuringAFetchEndsIt();
    void batchStopsWhenAsked_data();
    void batchStopsWhenAsked();
    void undoButtonFollowsTheRestorePoint();
    void folderMenuChecksAndRepairs();
    void slowSelectionLeavesTheWindowUsable_data();
    void slowSelectionLeavesTheWindowUsable();
    void questionsComeOverWhatTheyAsk_data();
    void questionsComeOverWhatTheyAsk();
    void largeTextShowsItsStart();
    void ruleFieldsInSightAndNewWebSourceClean();
    void folderChangeReadsItsCatalogue_data();
    void folderChangeReadsItsCatalogue();
    void clicksSelect_data();
    void clicksSelect();
    void batchWithAFailedSourceSaysSo();
    void addressPasswordIsNotShown();

private:
    template <class T> T* find(const QString& name) const
    {
        T* widget = m_form->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    // The window on the fixture's program folder, or on the one given.
    void open(const QString& program = {});
    void openAndSelect(const QString& program = {});

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<FakeTdxWindows> m_windows;
    std::unique_ptr<MessageBoxPrompter> m_prompter;
    std::unique_ptr<Workbench> m_bench;
    std::unique_ptr<Form1> m_form;
    Boxes m_boxes;
    QString m_series;
    QString m_web;
};

void TestForm1::init()
{
    m_fixture = std::make_unique<Fixture>();
    m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    m_series = m_fixture->writeText(u"data/series.txt"_s, kSeriesText);
    m_fixture->writeRule(m_series, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_web = u"【日线】http://127.0.0.1:9/none"_s;
    m_windows = std::make_unique<FakeTdxWindows>();
    m_boxes = Boxes();
    m_boxes.install();
}

void TestForm1::cleanup()
{
    m_form.reset();
    m_bench.reset();
    m_prompter.reset();
    m_windows.reset();
    MessageBoxPrompter::setHook({});
}

void TestForm1::open(const QString& program)
{
    m_prompter = std::make_unique<MessageBoxPrompter>();
    m_bench = std::make_unique<Workbench>(program.isEmpty() ? m_fixture->program() : program, *m_prompter);
    m_bench->setTdxWindows(m_windows.get());
    // Web entries of these tests are never fetched from outside.
    m_bench->setFetcher(test::textFetcher([](const QString&, int) { return QString(); }));
    m_form = std::make_unique<Form1>(*m_bench);
    // Every change of the lists' models keeps to the model rules, through all the tests.
    for (const QString& list : {u"文件列表"_s, u"List2"_s, u"任务完成度"_s})
        new QAbstractItemModelTester(find<QListView>(list)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     m_form.get());
    m_prompter->setParentWidget(m_form.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->startUp();
}

void TestForm1::openAndSelect(const QString& program)
{
    open(program);
    QSignalSpy done(m_form.get(), &Form1::jobFinished);
    QVERIFY(done.wait(5000));
}

void TestForm1::controlsInTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // null: not checked here
    QTest::addColumn<QRect>("twips");  // a label's width and height follow its text
    QTest::addColumn<QColor>("color"); // invalid: the default
    const QColor red(255, 0, 0);
    const QColor darkRed(192, 0, 0);
    const auto row = [](const QString& name, const QString& text, QRect twips, QColor color = {}) {
        QTest::newRow(qPrintable(name)) << name << text << twips << color;
    };
    // The window opens at its designed client size, 15285 x 9540, and lays out the boxes that
    // follow its edges at once: they end 60 from the right, the task list 100 from the bottom.
    const auto stretched = [](int left) { return 15285 - left - 60; };
    row(u"Label2"_s, u"通达信根目录"_s, {120, 120, 0, 0});
    // 选择… takes the end of the folder box.
    row(u"通达信目录"_s, QString(), {1320, 120, stretched(1320) - 900, 270});
    row(u"选择通达信目录"_s, u"选择…"_s, {14385, 120, 840, 270});
    row(u"Label1_0"_s, u"数据源文件名"_s, {120, 480, 0, 0});
    row(u"Text3"_s, QString(), {1320, 480, stretched(1320), 270});
    row(u"Label4"_s, u"数据名称"_s, {120, 900, 0, 0});
    row(u"数据名"_s, QString(), {1320, 840, 3255, 300});
    row(u"数据号"_s, QString(), {4680, 840, 615, 270});
    row(u"Label5"_s, QString(), {5400, 900, 0, 0}, red);
    row(u"Label1_2"_s, u"列表分隔符"_s, {120, 1200, 0, 0});
    row(u"Text4"_s, QString(), {1320, 1200, 4815, 615});
    row(u"Label1_11"_s, u"请设置列表分隔符 一般为一个换行符（回车）"_s, {1320, 1920, 0, 0}, darkRed);
    row(u"Label1_1"_s, u"数据分隔符"_s, {120, 2280, 0, 0});
    row(u"Text5"_s, QString(), {1320, 2160, 4815, 615});
    row(u"Label1_12"_s, u"请设置数据分隔符，一般为|或一个空格"_s, {1320, 2880, 0, 0}, darkRed);
    const QStringList indexNames{u"代码序号"_s, u"时间序号"_s, u"字符串序号"_s, u"数值序号"_s};
    const QList<int> captionTops{3270, 3630, 4005, 4380};
    const QList<int> boxTops{3240, 3600, 3960, 4320};
    const QList<int> sampleTops{3240, 3600, 3960, 4380};
    for (int i = 0; i < 4; ++i) {
        row(u"Label1_"_s + QString::number(3 + i), indexNames.at(i), {120, captionTops.at(i), 0, 0});
        row(indexNames.at(i), QString(), {1320, boxTops.at(i), 495, 270});
        row(u"Label1_"_s + QString::number(10 - i), indexNames.at(i), {2040, sampleTops.at(i), 0, 0});
    }
    row(u"Command4"_s, u"测试导入"_s, {4200, 3660, 1575, 435});
    row(u"Command3"_s, u"保存规则"_s, {4200, 4200, 1575, 375});
    row(u"测试结果"_s, u"序号测试结果\n"_s, {30, 4680, 6015, 615});
    row(u"Label1_14"_s, u"上框为分隔符分隔后产生的序号，请参照上框内容填写相应的序号"_s, {0, 5370, 0, 0});
    row(u"Text1"_s, u""_s, {30, 5640, 6015, 1095});
    row(u"Label1_15"_s, u"上框为数据源源码"_s, {0, 6810, 0, 0});
    row(u"List2"_s, QString(), {30, 7080, 6015, 750});
    row(u"Label1_16"_s, u"上框为整理导入数据后结果,点击“测试导入”按钮后出现数据才算规则正确"_s, {0, 7920, 0, 0});
    row(u"文件列表"_s, QString(), {6240, 840, stretched(6240), 6570});
    row(u"Label1_13"_s, u"本地文件可以直接拖动到上面列表中"_s, {6480, 7530, 0, 0}, red);
    row(u"操作按钮_0"_s, u"全选"_s, {6360, 7800, 1455, 375});
    row(u"操作按钮_1"_s, u"反选"_s, {7920, 7800, 1455, 375});
    row(u"操作按钮_2"_s, u"删除选中"_s, {9480, 7800, 1455, 375});
    row(u"Command7"_s, u"添加网址"_s, {11040, 7800, 1575, 375});
    row(u"一键写入"_s, u"一键导入选中"_s, {12720, 7800, 1575, 375});
    row(u"任务完成度"_s, QString(), {0, 8280, stretched(0), 9540 - 8280 - 100});
}

void TestForm1::controlsInTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(QColor, color);
    m_fixture->writeSourceList({m_series});
    open(); // before the delayed first selection
    auto* widget = find<QWidget>(name);
    QVERIFY(isPlaced(widget, twips, text));
    if (color.isValid())
        QCOMPARE(widget->palette().color(QPalette::WindowText), color);
}

void TestForm1::startUpFillsListAndCaption()
{
    const QString gone = m_fixture->writeText(u"data/gone.txt"_s, u"x"_s);
    QFile::remove(gone);
    m_fixture->writeText(u"program/文件列表.txt"_s,
                         u"\r\n"_s + m_series + u"\r\n\r\n"_s + gone + u"\r\n"_s + m_web + u"\r\n\r\n"_s);
    open();
    QCOMPARE(rowsOf(find<QListView>(u"文件列表"_s)->model()), (QStringList{m_series, m_web}));
    QVERIFY(m_form->windowTitle().startsWith(u"Vantrel自定义数据导入-1."_s));
    QCOMPARE(find<QLineEdit>(u"数据号"_s)->text(), u"7"_s);
    QCOMPARE(find<QLabel>(u"Label5"_s)->text(), u"序列"_s);
    QCOMPARE(find<QLineEdit>(u"通达信目录"_s)->text(), m_fixture->tdx());
    QVERIFY(m_boxes.seen.isEmpty());
}

// A name an older version wrote into all 48 bytes: TongDaXin cannot read the catalogue.
void TestForm1::unreadableDataNameIsMarked()
{
    const QString path = catalogueFilePath(m_fixture->tdx());
    QByteArray full = encodeCatalogueEntry(8, 1, u"x"_s, QTime(0, 7, 33));
    full.replace(8, 48, toGbk(QString(24, u'浦')));
    QVERIFY(writeBytes(path, readBytes(path) + full));
    open();
    const QComboBox* names = find<QComboBox>(u"数据名"_s);
    const QString warning = names->itemData(0, Qt::ToolTipRole).toString();
    QVERIFY2(warning.contains(u"通达信读不出"_s), qPrintable(warning));
    QCOMPARE(names->itemData(0, Qt::ForegroundRole).value<QColor>(), QColor(192, 0, 0));
    QVERIFY(!names->itemData(1, Qt::ToolTipRole).isValid());
    QVERIFY(rowsOf(find<QListView>(u"任务完成度"_s)->model()).contains(warning));
}

void TestForm1::delayedSelectionFillsRecords()
{
    m_fixture->writeSourceList({m_series, m_web});
    open();
    auto* list2 = find<QListView>(u"List2"_s);
    QCOMPARE(list2->model()->rowCount(), 0);
    QSignalSpy done(m_form.get(), &Form1::jobFinished);
    QVERIFY(done.wait(5000));
    QCOMPARE(rowsOf(list2->model()), (QStringList{u"600000|20160722,14534.5|"_s, u"000001|20160722,8.5|"_s,
                                                  u"600000|20160720,3|"_s}));
    QCOMPARE(find<QLineEdit>(u"Text3"_s)->text(), m_series);
    QCOMPARE(find<QListView>(u"文件列表"_s)->currentIndex().row(), 0);
    QCOMPARE(find<QPlainTextEdit>(u"Text1"_s)->toPlainText(), QString(kSeriesText).replace(u"\r\n"_s, u"\n"_s));
    QCOMPARE(find<QPlainTextEdit>(u"测试结果"_s)->toPlainText(), u"[0]600000 [1]2016-07-22 [2]14534.5 "_s);
    // The full test import leaves its last record in the sample labels.
    QCOMPARE(find<QLabel>(u"Label1_9"_s)->text(), u"20160720"_s);
    QCOMPARE(find<QLabel>(u"Label1_12"_s)->text(), u"数据分隔符设置成功"_s);
}

void TestForm1::resizeBelowMinimumSnapsBack_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::newRow("too narrow") << QSize(500, 700);
    QTest::newRow("too low") << QSize(1100, 300);
    QTest::newRow("both") << QSize(10, 10);
    QTest::newRow("larger") << QSize(1200, 800);
}

void TestForm1::resizeBelowMinimumSnapsBack()
{
    QFETCH(QSize, asked);
    open();
    // The smallest outer size is 13140 x 9255 twips, 876 x 617 pixels, frame included.
    const QSize frame = m_form->frameGeometry().size() - m_form->size();
    const QSize expected = asked.expandedTo(QSize(876, 617) - frame);
    m_form->resize(asked);
    QTRY_COMPARE(m_form->size(), expected);
    // The lists, the source box and the folder box with its 选择… follow the right edge, the task
    // list the bottom too.
    for (const QString& name : {u"文件列表"_s, u"选择通达信目录"_s, u"Text3"_s, u"任务完成度"_s})
        QCOMPARE(m_form->findChild<QWidget*>(name)->geometry().right() + 1, expected.width() - 4);
    QCOMPARE(find<QListView>(u"任务完成度"_s)->geometry().bottom() + 1, expected.height() - 7);
    // Up to the designed height it keeps its top; above it, the boxes over it grow too.
    if (expected.height() <= 636)
        QCOMPARE(find<QListView>(u"任务完成度"_s)->geometry().topLeft(), QPoint(0, 552));
}

void TestForm1::text1DoubleClickToggles()
{
    open();
    auto* text1 = find<QPlainTextEdit>(u"Text1"_s);
    const QRect designed(2, 376, 401, 73);
    QCOMPARE(text1->geometry(), designed);
    QTest::mouseDClick(text1->viewport(), Qt::LeftButton);
    QCOMPARE(text1->geometry(), m_form->rect());
    const QSize size = m_form->size();
    m_form->resize(1200, 800);
    QTRY_COMPARE(m_form->size(), QSize(1200, 800));
    QCOMPARE(text1->geometry(), m_form->rect());
    // back to its place in the grown window, and to its designed place at the designed size
    QTest::mouseDClick(text1->viewport(), Qt::LeftButton);
    QCOMPARE(text1->geometry().topLeft(), designed.topLeft());
    QVERIFY(text1->width() > designed.width() && text1->height() > designed.height());
    m_form->resize(size);
    QTRY_COMPARE(text1->geometry(), designed);
}

void TestForm1::growingWindowGivesRoomToTexts()
{
    m_fixture->writeSourceList({m_series});
    open();
    const auto at = [this](const QString& name) { return find<QWidget>(name)->geometry(); };
    const QRect text1 = at(u"Text1"_s);
    const QRect list2 = at(u"List2"_s);
    const QRect tasks = at(u"任务完成度"_s);
    const QSize designed = m_form->size();
    m_form->resize(1900, 1000);
    QTRY_COMPARE(m_form->size(), QSize(1900, 1000));

    // The source text and the records grow in both directions, the task list too.
    for (const auto& [name, before] : {std::pair{u"Text1"_s, text1}, std::pair{u"List2"_s, list2}}) {
        QVERIFY2(at(name).width() > before.width() + 200 && at(name).height() > before.height() + 50,
                 qPrintable(name));
    }
    QVERIFY(at(u"任务完成度"_s).height() > tasks.height() + 100);
    // Nothing stands on anything else: the column under Text1 top to bottom, the source list
    // right of it, its buttons under it and over the task list.
    const QStringList column{u"测试结果"_s, u"Label1_14"_s, u"Text1"_s,     u"Label1_15"_s,
                             u"List2"_s,    u"Label1_16"_s, u"任务完成度"_s};
    for (qsizetype i = 1; i < column.size(); ++i)
        QVERIFY2(at(column.at(i - 1)).bottom() < at(column.at(i)).top(), qPrintable(column.at(i)));
    QVERIFY(at(u"Text1"_s).right() < at(u"文件列表"_s).left());
    for (const QString& name : {u"Label1_13"_s, u"撤销上次导入"_s, u"操作按钮_0"_s, u"一键写入"_s}) {
        QVERIFY2(at(u"文件列表"_s).bottom() < at(name).top(), qPrintable(name));
        QVERIFY2(at(name).bottom() < at(u"任务完成度"_s).top(), qPrintable(name));
        QVERIFY2(at(name).left() > at(u"文件列表"_s).left(), qPrintable(name));
    }
    QCOMPARE(at(u"文件列表"_s).right() + 1, 1900 - 4);

    // Back at the designed size, everything is where it was.
    m_form->resize(designed);
    QTRY_COMPARE(at(u"Text1"_s), text1);
    QCOMPARE(at(u"List2"_s), list2);
    QCOMPARE(at(u"任务完成度"_s), tasks);
}

void TestForm1::indexPanelAppearsAndHides()
{
    m_fixture->writeSourceList({m_series});
    openAndSelect();
    auto* panel = find<QFrame>(u"Picture1"_s);
    auto* time = find<QLineEdit>(u"时间序号"_s);
    QVERIFY(!panel->isVisible());

    time->selectAll();
    QTest::keyClicks(time, u"a"_s);
    QVERIFY(panel->isVisible());
    QCOMPARE(find<QLabel>(u"Label6"_s)->text(), u"时间序号只能使用数字"_s);
    time->selectAll();
    QTest::keyClicks(time, u"7"_s);
    QVERIFY(panel->isVisible());
    QCOMPARE(find<QLabel>(u"Label6"_s)->text(), u"时间序号当前最多设置2"_s);
    time->selectAll();
    QTest::keyClicks(time, u"1"_s);
    QVERIFY(!panel->isVisible());

    time->selectAll();
    QTest::keyClicks(time, u"x"_s);
    QVERIFY(panel->isVisible());
    QTest::mouseClick(find<QPushButton>(u"Command5"_s), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
}

void TestForm1::menuShowsForWebEntriesOnly_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<bool>("menu");
    // The list holds the series file, then the web entry; the click place does not matter.
    QTest::newRow("local entry current") << 0 << 1 << false;
    QTest::newRow("web entry current") << 1 << 0 << true;
    QTest::newRow("nothing current") << -1 << 1 << false;
}

void TestForm1::menuShowsForWebEntriesOnly()
{
    QFETCH(int, current);
    QFETCH(int, clickedRow);
    QFETCH(bool, menu);
    m_fixture->writeSourceList({m_series, m_web});
    if (current < 0)
        open(); // before the delayed first selection nothing is current
    else
        openAndSelect();
    auto* list = find<QListView>(u"文件列表"_s);
    if (current >= 0) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(current, 0)).center());
        QVERIFY(waitForJob(m_form.get()));
        QCOMPARE(m_bench->sources().current(), current);
    }
    const QPoint place = list->visualRect(list->model()->index(clickedRow, 0)).center();
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, place);
    auto* popup = find<QMenu>(u"菜单"_s);
    QCOMPARE(popup->isVisible(), menu);
    if (current >= 0)
        QCOMPARE(m_bench->sources().current(), current); // a right press does not move the current entry
    if (menu) {
        QStringList items;
        for (QAction* action : popup->actions())
            items << action->objectName() + u'=' + action->text();
        QCOMPARE(items, (QStringList{u"导出规则=导出规则"_s, u"复制规则=复制规则"_s, u"创建数据号=创建字符数据号"_s,
                                     u"创建字符数据号=创建序列数据号"_s}));
        popup->hide();
    }
}

void TestForm1::deleteAsksInBoxesCaptioned()
{
    m_fixture->writeSourceList({m_series, m_web});
    openAndSelect();
    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    m_boxes.answers = {true, false};
    QTest::mouseClick(find<QPushButton>(u"操作按钮_2"_s), Qt::LeftButton);
    // From the last entry up; only Yes removes.
    const QString question = u"提示: 是否从列表中删除选中的源（文件和已保存的规则不会被删除）\r\n\r\n"_s;
    QCOMPARE(m_boxes.seen, (QStringList{question + m_web, question + m_series}));
    QCOMPARE(rowsOf(find<QListView>(u"文件列表"_s)->model()), QStringList{m_series});
    QCOMPARE(find<QListView>(u"文件列表"_s)->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    m_boxes.seen.clear();
    find<QLineEdit>(u"代码序号"_s)->clear();
    m_bench->setIndex(Workbench::IndexBox::Code, QString());
    QTest::mouseClick(find<QPushButton>(u"Command3"_s), Qt::LeftButton);
    QVERIFY(waitForJob(m_form.get()));
    QCOMPARE(m_boxes.seen, QStringList{u"Korvesta: 请设置代码序号"_s});
}

void TestForm1::undoButtonFollowsTheRestorePoint()
{
    m_fixture->writeSourceList({m_series});
    openAndSelect();
    auto* undo = find<QPushButton>(u"撤销上次导入"_s);
    QVERIFY(!undo->isEnabled());
    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    QSignalSpy done(m_form.get(), &Form1::jobFinished);
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QVERIFY(done.size() == 1 || done.wait(10000));
    const QString written = m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s;
    QVERIFY(QFile::exists(written));
    QVERIFY(undo->isEnabled());

    m_boxes.answers = {true};
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(done.size() == 2 || done.wait(10000));
    QVERIFY(m_boxes.seen.last().startsWith(u"提示: 是否撤销上次导入"_s));
    QVERIFY(!QFile::exists(written)); // the batch made it, so undoing removes it
    QVERIFY(!undo->isEnabled());
}

void TestForm1::folderMenuChecksAndRepairs()
{
    const QString series = m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s;
    QVERIFY(writeBytes(series, seriesRecordBytes(20160722, 2) + seriesRecordBytes(20160720, 1)));
    open();
    auto* folder = find<QLineEdit>(u"通达信目录"_s);
    emit folder->customContextMenuRequested(QPoint(5, 5));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // the box's own edit commands stay, the check comes after them
    QVERIFY(menu->actions().size() > 2);
    QAction* check = menu->actions().last();
    QCOMPARE(check->objectName(), u"检查通达信数据"_s);
    QCOMPARE(check->text(), u"检查通达信数据"_s);
    menu->close();

    QSignalSpy done(m_form.get(), &Form1::jobFinished);
    m_boxes.answers = {true};
    check->trigger();
    QVERIFY(done.wait(10000));
    QVERIFY(m_boxes.seen.last().startsWith(u"提示: 有 1 个问题可以自动修复"_s));
    QCOMPARE(readBytes(series), seriesRecordBytes(20160720, 1) + seriesRecordBytes(20160722, 2));
    const QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QVERIFY(tasks.first().startsWith(u"修复完成 "_s));
    QVERIFY(tasks.contains(u"检查完成 "_s + QDir::toNativeSeparators(m_fixture->tdx()) + u"：1 个问题，其中 1 个可自动修复"_s));
    QVERIFY(find<QPushButton>(u"撤销上次导入"_s)->isEnabled());
}

void TestForm1::batchFromButtonWritesWhatHeadlessWrites()
{
    const QString strings = m_fixture->writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n000001|卖出|1.5\r\n"_s);
    m_fixture->writeRule(strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
    m_fixture->writeSourceList({m_series, strings});
    // The same folders a second time, for the headless run to compare with.
    Fixture headless;
    headless.writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    headless.writeText(u"data/series.txt"_s, kSeriesText);
    headless.writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n000001|卖出|1.5\r\n"_s);
    headless.writeRule(headless.root() + u"/data/series.txt"_s, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    headless.writeRule(headless.root() + u"/data/strings.txt"_s, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
    headless.writeSourceList({headless.root() + u"/data/series.txt"_s, headless.root() + u"/data/strings.txt"_s});
    {
        ScriptedPrompter answers;
        Workbench bench(headless.program(), answers);
        FakeTdxWindows windows;
        bench.setTdxWindows(&windows);
        bench.startUp();
        bench.sources().setTicked(0, true);
        bench.sources().setTicked(1, true);
        test::batchImport(bench);
    }

    openAndSelect();
    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    auto* progress = find<QProgressBar>(u"jobProgress"_s);
    QSignalSpy advanced(progress, &QProgressBar::valueChanged);
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QVERIFY(m_form->jobRunning());
    QVERIFY(waitForJob(m_form.get()));
    // The bar went up as the sources were written and ended full.
    QVERIFY(advanced.size() >= 2);
    QCOMPARE(advanced.last().first().toInt(), progress->maximum());

    QCOMPARE(filesBelow(m_fixture->tdx()), filesBelow(headless.tdx()));
    QCOMPARE(filesBelow(m_fixture->program() + u"/bak"_s), filesBelow(headless.program() + u"/bak"_s));
    QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QVERIFY2(tasks.takeFirst().startsWith(u"所有文件导入完成，共计对 2 个文件执行导入,共计耗时 "_s),
             qPrintable(tasks.join(u'\n')));
    // Newest first: the string source's line, then the series source's, its records below.
    QCOMPARE(tasks, (QStringList{u"导入成功 字符串 数据号 5\t\t"_s + strings,
                                 u"导入成功 序  列 数据号 7\t3 \t"_s + m_series,
                                 u"新增新数据:\t600000 \t20160720,3.000 "_s,
                                 u"新增新数据:\t000001 \t20160722,8.500 "_s,
                                 u"新增新数据:\t600000 \t20160722,14534.500 "_s}));
    QCOMPARE(m_form->windowTitle(), u"Vantrel自定义数据导入-写入完成"_s);
    QVERIFY(find<QPushButton>(u"一键写入"_s)->isEnabled());
    QVERIFY(m_boxes.seen.isEmpty());
}

void TestForm1::demoWorksStartedInTheExeFolder()
{
    // The demo as shipped names its files relative to its program folder, the Windows way; a
    // double click starts the window in the folder of the exe, which is not that folder.
    const QString demo = m_fixture->root() + u"/demo"_s;
    QVERIFY(copyDemo(demo));
    QVERIFY(QDir(m_fixture->root()).mkpath(u"exe"_s));
    const WorkingFolder exeFolder(m_fixture->root() + u"/exe"_s);
    openAndSelect(demo + u"/program"_s);
    const QString daily = u"data\\日线收盘.txt"_s;
    const QString board = u"data\\龙虎榜.txt"_s;
    QCOMPARE(rowsOf(find<QListView>(u"文件列表"_s)->model()), (QStringList{daily, board}));
    QCOMPARE(find<QLineEdit>(u"通达信目录"_s)->text(), u"..\\tdx"_s);
    QVERIFY(find<QComboBox>(u"数据名"_s)->count() > 0);
    QVERIFY(!find<QPlainTextEdit>(u"Text1"_s)->toPlainText().isEmpty());
    QVERIFY(find<QListView>(u"List2"_s)->model()->rowCount() > 0);

    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QVERIFY(waitForJob(m_form.get()));
    const QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QVERIFY2(tasks.first().startsWith(u"所有文件导入完成，共计对 2 个文件执行导入"_s), qPrintable(tasks.join(u'\n')));
    QVERIFY2(tasks.contains(u"导入成功 序  列 数据号 5\t5 \t"_s + daily), qPrintable(tasks.join(u'\n')));
    QVERIFY2(tasks.contains(u"导入成功 字符串 数据号 12\t\t"_s + board), qPrintable(tasks.join(u'\n')));
    QCOMPARE(readBytes(demo + u"/tdx/T0002/signals/signals_user_5/1_600000.dat"_s),
             seriesRecordBytes(20160721, 14.2f) + seriesRecordBytes(20160722, 14.53f) + seriesRecordBytes(20160725, 14.61f));
    QVERIFY(m_boxes.seen.isEmpty());
}

void TestForm1::commandsWaitWhileBatchRuns()
{
    m_fixture->writeSourceList({m_web, m_series});
    m_fixture->writeRule(m_web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    openAndSelect();
    auto* list = find<QListView>(u"文件列表"_s);
    const auto drop = [list](const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint place = list->viewport()->rect().center();
        QDragEnterEvent enter(place, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDropEvent event(QPointF(place), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &event);
    };
    const QString dropped = m_fixture->writeText(u"data/dropped.txt"_s, u"x"_s);
    drop(dropped);
    // a dropped file is listed in the system's notation
    const QStringList rows{QDir::toNativeSeparators(dropped), m_web, m_series};
    QCOMPARE(rowsOf(list->model()), rows);

    // The web source's page arrives only when the test lets it.
    QSemaphore gate;
    QSemaphore asked;
    // A failing check must not leave the worker waiting for ever.
    const auto open = qScopeGuard([&] { gate.release(10); });
    m_bench->setFetcher(test::textFetcher([&](const QString&, int) {
        asked.release();
        gate.acquire();
        return QString();
    }));
    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    m_bench->sources().setTicked(0, false);
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QVERIFY(m_form->jobRunning());
    QTRY_COMPARE(asked.available(), 1);
    QTRY_VERIFY(!find<QPushButton>(u"一键写入"_s)->isEnabled());
    QVERIFY(find<QWidget>(u"jobStatus"_s)->isVisible());

    // Nothing of this reaches the Workbench while the batch runs.
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"操作按钮_2"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"Command3"_s), Qt::LeftButton);
    drop(m_fixture->writeText(u"data/late.txt"_s, u"x"_s));
    QVERIFY(m_boxes.seen.isEmpty());

    gate.release(10);
    QVERIFY(waitForJob(m_form.get()));
    QVERIFY(!find<QWidget>(u"jobStatus"_s)->isVisible());
    QVERIFY(find<QPushButton>(u"一键写入"_s)->isEnabled());
    const QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QCOMPARE(tasks.filter(u"所有文件导入完成"_s).size(), 1);
    QCOMPARE(rowsOf(list->model()), rows);
    QVERIFY(m_boxes.seen.isEmpty());
}

void TestForm1::batchWithNothingTickedSaysSo()
{
    m_fixture->writeSourceList({m_series});
    openAndSelect();
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QVERIFY(waitForJob(m_form.get()));
    // The job's message reaches a box on the window's thread, and the window is usable again.
    QTRY_COMPARE(m_boxes.seen, QStringList{u"Korvesta: 请至少选中一个文件的导入"_s});
    QVERIFY(find<QPushButton>(u"一键写入"_s)->isEnabled());
    QVERIFY(!QDir(m_fixture->signalsDir() + u"/signals_user_7"_s).exists()
            || QDir(m_fixture->signalsDir() + u"/signals_user_7"_s).isEmpty());
}

void TestForm1::closingDuringAFetchEndsIt()
{
    m_fixture->writeSourceList({m_web});
    m_fixture->writeRule(m_web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    QSemaphore asked;
    open();
    // The delayed first selection fetches a page that never comes.
    m_bench->setFetcher(pageNeverComes(asked));
    QTRY_VERIFY_WITH_TIMEOUT(asked.available() > 0, 5000);
    QVERIFY(m_form->jobRunning());
    QElapsedTimer closing;
    closing.start();
    m_form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->isVisible(), 5000);
    QVERIFY(!m_form->jobRunning());
    QVERIFY(closing.elapsed() < 5000);
}

void TestForm1::batchStopsWhenAsked_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("停止") << false;
    QTest::newRow("closing the window") << true;
}

void TestForm1::batchStopsWhenAsked()
{
    QFETCH(bool, byClosing);
    const QString strings = m_fixture->writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n"_s);
    m_fixture->writeRule(strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
    m_fixture->writeRule(m_web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeSourceList({m_series, m_web, strings});
    openAndSelect();

    // The web page never comes: the fetch ends only when the batch is cancelled.
    QSemaphore asked;
    m_bench->setFetcher(pageNeverComes(asked));
    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QVERIFY(m_form->jobRunning());
    QTRY_COMPARE(asked.available(), 1);
    auto* stop = find<QPushButton>(u"stopButton"_s);
    QVERIFY(stop->isVisible() && stop->isEnabled());

    QElapsedTimer stopping;
    stopping.start();
    if (byClosing)
        m_form->close();
    else
        QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!stop->isEnabled());
    QVERIFY(waitForJob(m_form.get()));
    QVERIFY2(stopping.elapsed() < 5000, "the fetch was not told to stop");

    // The source before the web page is in, the one after it untouched.
    QVERIFY(QFile::exists(m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s));
    QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/extern_user.txt"_s));
    const QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QVERIFY2(!tasks.isEmpty(), "no task lines");
    QCOMPARE(tasks.first(), u"导入已取消：已完成的文件保留，其余 2 个文件未导入"_s);
    QCOMPARE(tasks.filter(u"所有文件导入完成"_s).size(), 0);
    QCOMPARE(tasks.filter(strings).size(), 0);
    QVERIFY(m_boxes.seen.isEmpty());
    if (byClosing) {
        QTRY_VERIFY(!m_form->isVisible());
    } else {
        QVERIFY(m_form->isVisible());
        QVERIFY(!find<QWidget>(u"jobStatus"_s)->isVisible());
        QVERIFY(find<QPushButton>(u"一键写入"_s)->isEnabled());
    }
}

void TestForm1::slowSelectionLeavesTheWindowUsable_data()
{
    QTest::addColumn<bool>("clickAnother");
    QTest::newRow("停止") << false;
    QTest::newRow("another entry clicked") << true;
}

void TestForm1::slowSelectionLeavesTheWindowUsable()
{
    QFETCH(bool, clickAnother);
    m_fixture->writeSourceList({m_series, m_web});
    m_fixture->writeRule(m_web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s, u"\n"_s);
    openAndSelect();
    QSemaphore asked;
    std::atomic<bool> sawCancel{false};
    m_bench->setFetcher(SourceFetcher([&](const QString&, int, const HttpHeaders&, const CancelFlag* cancel) {
        asked.release();
        sawCancel = waitForCancel(cancel, 10000);
        return Result<QString>(QString(kSeriesText));
    }));
    auto* list = find<QListView>(u"文件列表"_s);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QTRY_COMPARE(asked.available(), 1);
    // The entry shows at once; the commands that would mix two sources wait, the list and 停止 do not.
    QCOMPARE(find<QLineEdit>(u"Text3"_s)->text(), m_web);
    QCOMPARE(find<QPlainTextEdit>(u"Text1"_s)->toPlainText(), QString());
    auto* stop = find<QPushButton>(u"stopButton"_s);
    QTRY_VERIFY(stop->isVisible());
    QVERIFY(stop->isEnabled());
    // what the greyed window waits for
    QCOMPARE(find<QLabel>(u"jobText"_s)->text(), u"正在读取网页 http://127.0.0.1:9/none（最多等待 10 秒）"_s);
    QVERIFY(!find<QPushButton>(u"Command3"_s)->isEnabled());
    QVERIFY(!find<QLineEdit>(u"代码序号"_s)->isEnabled());
    QVERIFY(list->isEnabled());

    if (clickAnother)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    else
        QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(waitForJob(m_form.get()));
    QVERIFY(sawCancel.load());
    QVERIFY(find<QPushButton>(u"Command3"_s)->isEnabled());
    QVERIFY(!stop->isVisible());
    const QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QVERIFY2(!tasks.isEmpty(), "no task lines");
    if (clickAnother) {
        // The page given up, the other entry is selected with its rule, text and records.
        QCOMPARE(find<QLineEdit>(u"Text3"_s)->text(), m_series);
        QCOMPARE(list->currentIndex().row(), 0);
        QCOMPARE(find<QPlainTextEdit>(u"Text1"_s)->toPlainText(), QString(kSeriesText).replace(u"\r\n"_s, u"\n"_s));
        QCOMPARE(find<QListView>(u"List2"_s)->model()->rowCount(), 3);
        QVERIFY(tasks.contains(u"读取已取消 "_s + m_web));
    } else {
        // The web entry's rule, and no text: what came after 停止 is not taken.
        QCOMPARE(find<QLineEdit>(u"Text3"_s)->text(), m_web);
        QCOMPARE(find<QPlainTextEdit>(u"Text4"_s)->toPlainText(), u"\n"_s);
        QCOMPARE(find<QPlainTextEdit>(u"Text1"_s)->toPlainText(), QString());
        QCOMPARE(tasks.first(), u"读取已取消 "_s + m_web);
    }
    QVERIFY(m_boxes.seen.isEmpty());
}

void TestForm1::questionsComeOverWhatTheyAsk_data()
{
    QTest::addColumn<bool>("adding");
    // 添加 in the web source dialog asks whether to save the rule of the entry it adds.
    QTest::newRow("save of an added web source") << true;
    // A web source without a rule is fetched, then the test import says what the rule lacks.
    QTest::newRow("selected web source without a rule") << false;
}

void TestForm1::questionsComeOverWhatTheyAsk()
{
    QFETCH(bool, adding);
    const QString added = u"【周线】http://127.0.0.1:9/week"_s;
    m_fixture->writeSourceList({m_series, m_web});
    openAndSelect();
    m_bench->setFetcher(test::textFetcher([](const QString&, int) { return QString(kSeriesText); }));
    // What the window shows while each box is open.
    QStringList shown;
    MessageBoxPrompter::setHook([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        shown << box->text().section(u"\r\n"_s, 0, 0) + u" | "_s + find<QLineEdit>(u"Text3"_s)->text() + u" | "_s
                     + rowsOf(find<QListView>(u"文件列表"_s)->model()).first() + u" | "_s
                     + find<QPlainTextEdit>(u"Text1"_s)->toPlainText().section(u'\n', 0, 0);
        return int(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
    });
    auto* list = find<QListView>(u"文件列表"_s);
    if (adding) {
        QTest::mouseClick(find<QPushButton>(u"Command7"_s), Qt::LeftButton);
        Form3* dialog = m_form->webDialog();
        m_bench->setWebAddress(SourceEntry::address(added));
        m_bench->setWebNote(SourceEntry::note(added));
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
    } else {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    }
    QVERIFY(waitForJob(m_form.get()));
    if (adding) {
        // The window shows the entry being saved while the question is open.
        QCOMPARE(shown, QStringList{u"是否将下列文件导入通达信自定义数据 | "_s + added + u" | "_s + added + u" | 代码|日期|收盘"_s});
        QCOMPARE(find<QListView>(u"List2"_s)->model()->rowCount(), 3);
    } else {
        QCOMPARE(shown, QStringList{u"请设置列表分隔符 | "_s + m_web + u" | "_s + m_series + u" | 代码|日期|收盘"_s});
    }
}

void TestForm1::largeTextShowsItsStart()
{
    QString text = u"代码|日期|收盘\r\n"_s;
    while (text.size() < 600 * 1024)
        text += u"600000|2016-07-22|14534.5\r\n"_s;
    text += u"尾"_s;
    const QString large = m_fixture->writeText(u"data/large.txt"_s, text);
    m_fixture->writeRule(large, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeSourceList({large});
    openAndSelect();
    const QString shownText = find<QPlainTextEdit>(u"Text1"_s)->toPlainText();
    QVERIFY(shownText.size() < 300 * 1024);
    QVERIFY(shownText.startsWith(u"代码|日期|收盘\n600000|2016-07-22|14534.5\n"_s));
    const QString note = shownText.section(u'\n', -1);
    QVERIFY2(note.startsWith(u"……（全文共 "_s + QString::number(m_bench->sourceText().size()) + u" 字符，此处只显示开头 "_s)
                 && note.endsWith(u" 字符）"_s),
             qPrintable(note));
    // The checks read the whole text, not the part shown.
    auto* text4 = find<QPlainTextEdit>(u"Text4"_s);
    text4->clear();
    typeText(text4, u"尾"_s);
    QCOMPARE(find<QLabel>(u"Label1_11"_s)->text(), u"列表分隔符设置成功"_s);
}

void TestForm1::ruleFieldsInSightAndNewWebSourceClean()
{
    m_fixture->writeSourceList({m_web, m_series});
    m_fixture->writeRule(m_web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    const QString section = escapeSection(m_web);
    const QString headers = u"Cookie: sid=42\r\nReferer: http://a.example/"_s;
    QVERIFY(writeIni(m_fixture->settings(), section, u"请求头"_s, escapeValue(headers)));
    QVERIFY(writeIni(m_fixture->settings(), section, u"JSON路径"_s, u"."_s));
    QVERIFY(writeIni(m_fixture->settings(), section, u"文件编码"_s, u"UTF-8"_s));
    ImportRule fromFile;
    fromFile.source = u"【周线】http://127.0.0.1:9/week"_s;
    fromFile.listSeparator = u"\r\n"_s;
    fromFile.requestHeaders = u"Referer: http://b.example/"_s;
    m_fixture->writeText(u"program/plug/周线.qel"_s, ruleFileText(fromFile));
    openAndSelect();

    // The button says that the rule holds more than the designed boxes show; its panel shows it.
    auto* more = find<QPushButton>(u"更多设置"_s);
    QCOMPARE(more->text(), u"更多设置（3）"_s);
    QVERIFY(!more->toolTip().contains(u"sid=42"_s));
    QTest::mouseClick(more, Qt::LeftButton);
    QVERIFY(find<QWidget>(u"更多设置面板"_s)->isVisible());
    auto* headerBox = find<QPlainTextEdit>(u"请求头"_s);
    QCOMPARE(headerBox->toPlainText(), u"Cookie: ***\nReferer: ***"_s);
    QCOMPARE(find<QLineEdit>(u"JSON路径"_s)->text(), u"."_s);
    QCOMPARE(find<QComboBox>(u"文件编码"_s)->currentText(), u"UTF-8"_s);

    // A header added under the masked ones keeps their values.
    headerBox->moveCursor(QTextCursor::End);
    QTest::keyClick(headerBox, Qt::Key_Return);
    typeText(headerBox, u"X-Token: abc"_s);
    QCOMPARE(m_bench->rule().requestHeaders, headers + u"\r\nX-Token: abc"_s);

    // 添加网址 starts from nothing, then from the rule file chosen.
    QTest::mouseClick(find<QPushButton>(u"Command7"_s), Qt::LeftButton);
    QCOMPARE(headerBox->toPlainText(), QString());
    QCOMPARE(find<QLineEdit>(u"JSON路径"_s)->text(), QString());
    QCOMPARE(find<QComboBox>(u"文件编码"_s)->currentText(), u"GBK（默认）"_s);
    QCOMPARE(more->text(), u"更多设置"_s);
    auto* picker = m_form->webDialog()->findChild<QComboBox*>(u"Combo1"_s);
    QTRY_VERIFY(picker->findText(u"周线"_s) > 0);
    picker->setCurrentIndex(picker->findText(u"周线"_s));
    emit picker->textActivated(picker->currentText());
    QCOMPARE(headerBox->toPlainText(), u"Referer: ***"_s);
    QCOMPARE(m_bench->rule().requestHeaders, fromFile.requestHeaders);
    QCOMPARE(m_bench->rule().jsonPath, QString());
    QCOMPARE(more->text(), u"更多设置（1）"_s);
}

void TestForm1::folderChangeReadsItsCatalogue_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("holdsSignals");
    QTest::newRow("Enter") << u"Enter"_s << true;
    QTest::newRow("leaving the box") << u"leave"_s << false;
    QTest::newRow("选择…") << u"dialog"_s << true;
}

void TestForm1::folderChangeReadsItsCatalogue()
{
    QFETCH(QString, how);
    QFETCH(bool, holdsSignals);
    Fixture other;
    other.writeCatalogue({{9, 1, u"序列九"_s}});
    const QString folder = QDir::toNativeSeparators(holdsSignals ? other.tdx() : other.root());
    open();
    auto* box = find<QLineEdit>(u"通达信目录"_s);
    auto* names = find<QComboBox>(u"数据名"_s);
    QCOMPARE(names->count(), 2);
    if (how == u"dialog") {
        MessageBoxPrompter::setHook([&](QDialog& dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(&dialog);
            m_boxes.seen << dialog.windowTitle() + u": "_s + chooser->directory().path();
            chooser->setDirectory(folder);
            chooser->selectFile(folder);
            return int(QDialog::Accepted);
        });
        QTest::mouseClick(find<QPushButton>(u"选择通达信目录"_s), Qt::LeftButton);
        // it opens where the folder is
        QCOMPARE(m_boxes.seen, QStringList{u"选择通达信目录: "_s + QDir(m_fixture->tdx()).path()});
        m_boxes.seen.clear();
        QCOMPARE(box->text(), folder);
    } else {
        box->setFocus();
        box->selectAll();
        typeText(box, folder);
        QCOMPARE(names->count(), 2); // not while typing
        if (how == u"Enter")
            QTest::keyClick(box, Qt::Key_Return);
        else
            find<QLineEdit>(u"Text3"_s)->setFocus();
    }
    QCOMPARE(m_bench->tdxFolder(), folder);
    QCOMPARE(names->count(), holdsSignals ? 1 : 0);
    if (holdsSignals)
        QCOMPARE(names->itemText(0), u"序列九"_s);
    const QString signalsPart = QDir::toNativeSeparators(u"T0002/signals"_s);
    auto* tasks = find<QListView>(u"任务完成度"_s)->model();
    QTRY_VERIFY(tasks->rowCount() > 0); // task lines join the list together, a moment later
    QCOMPARE(rowsOf(tasks).first(),
             u"通达信目录 "_s + folder +
                 (holdsSignals ? u" 中有 "_s + signalsPart + u"，共 1 个数据号"_s
                               : u" 中没有 "_s + signalsPart + u"，请设置正确的通达信目录"_s));
    QVERIFY(m_boxes.seen.isEmpty());
}

void TestForm1::clicksSelect_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("onTick");
    QTest::addColumn<bool>("ticked");
    // the web entry is current after the first selection, and is fetched again
    QTest::newRow("the current entry") << 0 << false << false;
    QTest::newRow("the tick box of the current entry") << 0 << true << true;
    QTest::newRow("the tick box of another entry") << 1 << true << true;
    QTest::newRow("another entry") << 1 << false << false;
}

void TestForm1::clicksSelect()
{
    QFETCH(int, row);
    QFETCH(bool, onTick);
    QFETCH(bool, ticked);
    m_fixture->writeSourceList({m_web, m_series});
    m_fixture->writeRule(m_web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    openAndSelect();
    std::atomic<int> fetched{0};
    m_bench->setFetcher(test::textFetcher([&fetched](const QString&, int) {
        ++fetched;
        return QString(kSeriesText);
    }));
    auto* list = find<QListView>(u"文件列表"_s);
    const QRect place = list->visualRect(list->model()->index(row, 0));
    // the tick box stands at the start of the line
    const QPoint at = onTick ? QPoint(place.left() + 9, place.center().y()) : place.center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(waitForJob(m_form.get()));
    QCOMPARE(m_bench->sources().current(), row);
    QCOMPARE(list->currentIndex().row(), row);
    QCOMPARE(m_bench->sources().isTicked(row), ticked);
    const QString entry = row == 0 ? m_web : m_series;
    QCOMPARE(find<QLineEdit>(u"Text3"_s)->text(), entry);
    // selected again: the page fetched anew, its records in List2
    QCOMPARE(fetched.load(), row == 0 ? 1 : 0);
    QCOMPARE(find<QListView>(u"List2"_s)->model()->rowCount(), 3);
}

void TestForm1::batchWithAFailedSourceSaysSo()
{
    m_fixture->writeSourceList({m_web, m_series});
    m_fixture->writeRule(m_web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    openAndSelect();
    // The page is refused once the test has seen what the window says while it waits.
    QSemaphore asked;
    QSemaphore gate;
    const auto open = qScopeGuard([&] { gate.release(10); });
    m_bench->setFetcher(pageRefusedWhenLet(asked, gate));
    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QTRY_COMPARE(asked.available(), 1);
    QTRY_COMPARE(find<QLabel>(u"jobText"_s)->text(), u"正在读取网页 http://127.0.0.1:9/none（最多等待 10 秒）"_s);
    auto* bar = find<QProgressBar>(u"jobProgress"_s);
    QCOMPARE(bar->text(), u"1/2 源"_s);
    gate.release();
    QVERIFY(waitForJob(m_form.get()));
    QCOMPARE(bar->text(), u"2/2 源"_s);

    QCOMPARE(m_form->windowTitle(), u"Vantrel自定义数据导入-写入完成（1 个失败）"_s);
    const QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QVERIFY2(tasks.first().startsWith(u"所有文件导入完成（1 个失败），共计对 2 个文件执行导入,共计耗时 "_s),
             qPrintable(tasks.join(u'\n')));
    // the page's one line, and no separator advice
    QCOMPARE(tasks.filter(u"http://127.0.0.1:9/none"_s),
             QStringList{u"网页读取失败 http://127.0.0.1:9/none 服务器没有给出数据 HTTP 404"_s});
    QVERIFY(tasks.filter(u"分割符"_s).isEmpty());
    QVERIFY(tasks.contains(u"导入成功 序  列 数据号 7\t3 \t"_s + m_series));
    QVERIFY(m_boxes.seen.isEmpty());
}

// The list, what the window waits for and the task list show a source's address without its
// password; the list file keeps it.
void TestForm1::addressPasswordIsNotShown()
{
    const QString web = u"【日线】http://kim:secret@127.0.0.1:9/none"_s;
    const QString shown = u"http://kim:***@127.0.0.1:9/none"_s;
    m_fixture->writeSourceList({web, m_series});
    m_fixture->writeRule(web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    openAndSelect();
    QSemaphore asked;
    QSemaphore gate;
    const auto open = qScopeGuard([&] { gate.release(10); });
    m_bench->setFetcher(pageRefusedWhenLet(asked, gate));
    QTest::mouseClick(find<QPushButton>(u"操作按钮_0"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"一键写入"_s), Qt::LeftButton);
    QTRY_COMPARE(asked.available(), 1);
    const auto* doing = find<QLabel>(u"jobText"_s);
    QTRY_COMPARE(doing->text(), u"正在读取网页 "_s + shown + u"（最多等待 10 秒）"_s);
    QCOMPARE(doing->toolTip(), doing->text());
    gate.release();
    QVERIFY(waitForJob(m_form.get()));

    const QStringList rows = rowsOf(find<QListView>(u"文件列表"_s)->model());
    QCOMPARE(rows.first(), u"【日线】"_s + shown);
    const QStringList tasks = rowsOf(find<QListView>(u"任务完成度"_s)->model());
    QVERIFY2(tasks.contains(u"网页读取失败 "_s + shown + u" 服务器没有给出数据 HTTP 404"_s), qPrintable(tasks.join(u'\n')));
    for (const QString& text : rows + tasks + QStringList{m_form->windowTitle()})
        QVERIFY2(!text.contains(u"secret"_s), qPrintable(text));
    QVERIFY(readBytes(m_fixture->program() + u"/文件列表.txt"_s).contains("kim:secret@"));
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
