// The window's long lists: List2 with the records of a test import of 1,000,000 rows and the task
// list with 5,000,000 lines, each a view over a model. Prints how long filling and scrolling take
// and what the views add to the memory of the lines themselves.
#include "BenchUtil.h"
#include "LineListModel.h"
#include "RecordListModel.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>

using namespace korvesta;
using namespace korvesta::bench;
using namespace korvesta::gui;

namespace {

QListView* makeView(QAbstractItemModel* model, const QSize& size)
{
    auto* view = new QListView;
    view->setUniformItemSizes(true);
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(2000);
    view->setModel(model);
    view->resize(size);
    view->show();
    return view;
}

// Pages through the whole list, painting each page; the mean time of one page in ms.
double scrollThrough(QListView* view, int steps)
{
    QScrollBar* bar = view->verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i <= steps; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / steps));
        view->viewport()->repaint();
    }
    return seconds(timer) * 1000.0 / (steps + 1);
}

void waitForLayout(QListView* view)
{
    // The batched layout runs in slices from the event loop.
    for (int i = 0; i < 100000 && view->verticalScrollBar()->maximum() == 0; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void records()
{
    constexpr int kRows = 1000000;
    const double before = residentMemoryMiB();
    ExtractionResult extraction;
    extraction.series = true;
    extraction.records.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        ExtractedRecord record;
        record.code = QString::number(600000 + i % 4000);
        record.time = QStringLiteral("20160722");
        record.value = (i % 10000) + 0.5;
        record.valueCell = true;
        extraction.records.append(record);
    }
    const double withRecords = residentMemoryMiB();

    // As the window shows them: each line made when its row is painted.
    RecordListModel model;
    QListView* view = makeView(&model, QSize(401, 50));
    QElapsedTimer timer;
    timer.start();
    model.setRecords(extraction);
    waitForLayout(view);
    view->viewport()->repaint();
    const double shown = seconds(timer);
    const double page = scrollThrough(view, 500);
    const double withView = residentMemoryMiB();
    print(QStringLiteral("List2, %1 records: shown in %2 s, one page scrolled and painted in %3 ms; "
                         "records %4 MiB, model and view add %5 MiB (%6 of the records)")
              .arg(kRows)
              .arg(shown, 0, 'f', 3)
              .arg(page, 0, 'f', 2)
              .arg(withRecords - before, 0, 'f', 1)
              .arg(withView - withRecords, 0, 'f', 1)
              .arg((withView - withRecords) / (withRecords - before), 0, 'f', 2));
    delete view;
}

void tasks()
{
    constexpr int kLines = 5000000;
    constexpr int kBatch = 1000;
    const double before = residentMemoryMiB();
    // The lines as a batch reports them: the outcomes of series records.
    QList<TaskBlock> blocks;
    for (int i = 0; i < kLines; i += kBatch) {
        TaskBlock block;
        block.reserve(kBatch);
        for (int k = i; k < i + kBatch; ++k)
            block.addRecord(TaskKind::Added, quint32(600000 + k % 4000), 20160722, qint64(k % 10000) * 1000 + 500);
        blocks.append(block);
    }
    const double withLines = residentMemoryMiB();

    TaskLog log;
    LineListModel model(log);
    QListView* view = makeView(&model, QSize(857, 74));
    QElapsedTimer timer;
    timer.start();
    // As a batch delivers them: a block of lines at a time, the window painting in between.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        log.append(blocks.at(i));
        model.showNew();
        if (i % 100 == 0) {
            QCoreApplication::processEvents();
            view->viewport()->repaint();
        }
    }
    blocks.clear(); // the log holds them now
    waitForLayout(view);
    view->viewport()->repaint();
    const double added = seconds(timer);
    const double page = scrollThrough(view, 500);
    const double withView = residentMemoryMiB();
    print(QStringLiteral("任务完成度, %1 lines in blocks of %2: added and shown in %3 s (%4 lines/s), one page "
                         "scrolled and painted in %5 ms; lines %6 MiB, model and view add %7 MiB (%8 of the lines)")
              .arg(kLines)
              .arg(kBatch)
              .arg(added, 0, 'f', 3)
              .arg(kLines / added, 0, 'f', 0)
              .arg(page, 0, 'f', 2)
              .arg(withLines - before, 0, 'f', 1)
              .arg(withView - withLines, 0, 'f', 1)
              .arg((withView - withLines) / (withLines - before), 0, 'f', 2));
    delete view;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    records();
    tasks();
    print(QStringLiteral("peak memory %1 MiB").arg(peakMemoryMiB(), 0, 'f', 1));
    return 0;
}
