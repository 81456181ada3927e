// Writing series data into a store of many stocks, against plain copies of the same files.
//   bench_import [STOCKS=5000] [RECORDS_PER_STOCK=2500] [RUNS=3] [FOLDER]
#include "BenchUtil.h"

#include "app/Durability.h"
#include "app/Parallel.h"
#include "app/Files.h"
#include "tdx/ImportRun.h"
#include "tdx/RecordLines.h"
#include "tdx/RestorePoint.h"
#include "tdx/SeriesFile.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace korvesta;
using namespace korvesta::bench;

namespace {

QString codeOf(int i)
{
    return QStringLiteral("%1").arg(600000 + i, 6, 10, QLatin1Char('0'));
}

// Trading days from 2010-01-04 on, weekends skipped.
QList<quint32> tradingDays(int count)
{
    QList<quint32> days;
    for (QDate d(2010, 1, 4); days.size() < count; d = d.addDays(1)) {
        if (d.dayOfWeek() < 6)
            days.append(quint32(d.year() * 10000 + d.month() * 100 + d.day()));
    }
    return days;
}

void writeStore(const QString& folder, int stocks, const QList<quint32>& days)
{
    QDir().mkpath(folder);
    for (int s = 0; s < stocks; ++s) {
        QList<SeriesRecord> records;
        records.reserve(days.size());
        for (qsizetype i = 0; i < days.size(); ++i)
            records.append(SeriesRecord::make(days.at(i), float(10 + (s + i) % 500 / 10.0)));
        const QString code = codeOf(s);
        QFile file(folder + u'/' + marketDigit(code) + u'_' + code + u".dat"_qs);
        file.open(QIODevice::WriteOnly);
        file.write(encodeSeries(records));
    }
}

QStringList filesOf(const QString& folder)
{
    QStringList paths;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();)
        paths.append(it.next());
    return paths;
}

// Reads and writes every file of a folder once, then flushes them together: the floor for
// touching the same bytes as safely as the import does.
std::pair<double, qint64> copyBaseline(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    QElapsedTimer timer;
    timer.start();
    QStringList written;
    for (const QString& path : filesOf(from)) {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        QFile out(to + u'/' + QFileInfo(path).fileName());
        out.open(QIODevice::WriteOnly);
        out.write(in.readAll());
        written.append(out.fileName());
    }
    (void)flushFiles(written);
    const double elapsed = seconds(timer);
    QDir(to).removeRecursively();
    return {elapsed, written.size()};
}

// Writes the given contents as new files and flushes them together: the floor for producing
// the files a history import produces.
double writeBaseline(const QList<std::pair<QString, QByteArray>>& files, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    QElapsedTimer timer;
    timer.start();
    QStringList written;
    for (const auto& [name, bytes] : files) {
        QFile out(to + u'/' + name);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        written.append(out.fileName());
    }
    (void)flushFiles(written);
    const double elapsed = seconds(timer);
    QDir(to).removeRecursively();
    return elapsed;
}

struct Run
{
    double seconds = 0;
    qint64 lines = 0;
    qint64 failures = 0;
};

// Times what a batch does from the start to its end: the import, which sets the last batch's restore
// point aside at its first change, and the deletion of that restore point, which the batch waits for.
template <typename Records>
Run import(const QString& tdx, const QString& program, int dataNumber, const Records& records)
{
    ImportTarget target;
    target.tdxFolder = tdx;
    target.appFolder = program + u'/';
    target.dataNumber = dataNumber;
    target.dataNumberText = QString::number(dataNumber);
    target.source = u"bench"_qs;
    BatchState batch;
    Run run;
    QElapsedTimer timer;
    timer.start();
    // The lines are counted as they come, by their kinds.
    TaskTally tally;
    runSeriesImport(records, target, batch, [&](TaskBlock&& lines) {
        run.lines += lines.size();
        tally.add(lines);
    });
    batch.restorePoint.finish();
    run.seconds = seconds(timer);
    run.failures = tally.count(TaskKind::Failed) + tally.count(TaskKind::Rejected);
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int stocks = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int perStock = argc > 2 ? QByteArray(argv[2]).toInt() : 2500;
    const int runs = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 3;
    QTemporaryDir temp;
    const QString root = argc > 4 ? QString::fromLocal8Bit(argv[4]) : temp.path();
    const QString tdx = root + u"/tdx"_qs;
    const QString program = root + u"/program"_qs;
    QDir().mkpath(program);
    const QList<quint32> days = tradingDays(perStock + 1);
    print(QStringLiteral("store: %1 stocks x %2 records; %3 threads").arg(stocks).arg(perStock).arg(workerThreads()));

    // (a) one new day for every stock of a full store
    {
        QList<ExtractedRecord> lines; // records as extraction yields them
        for (int s = 0; s < stocks; ++s)
            lines.append({codeOf(s), QString::number(days.last()), {}, 12.34, true});
        QList<double> ratios;
        for (int r = 1; r <= runs; ++r) {
            // As a day's batch starts: a store of its own (not one linked into the last run's
            // backups) and yesterday's restore point as a day that replaced every file leaves it,
            // a backup of each as it was before its record (a day that only added records leaves
            // their lengths alone, and nothing to delete).
            QDir(program + u"/bak"_qs).removeRecursively();
            QDir(seriesFolder(tdx, 5)).removeRecursively();
            writeStore(seriesFolder(tdx, 5), stocks, days.first(perStock));
            writeStore(backupFolder(program, 5), stocks, days.first(perStock - 1));
            (void)writeCreatedRecord(program, tdx, {});
            // on disk before any clock starts, so neither the baseline's flush nor the import's
            // pays for writing the store
            flushEverything();
            const auto [baseline, files] = copyBaseline(seriesFolder(tdx, 5), root + u"/copy-a"_qs);
            flushEverything(); // the copy's removal
            resetPeakMemory();
            const Run run = import(tdx, program, 5, lines);
            ratios.append(run.seconds / baseline);
            print(QStringLiteral("(a) run %1: daily import of %2 records in %3 s (yesterday's restore point set aside "
                                 "and deleted), %4 files/s, peak %5 MiB, %6 task lines, %7 failures")
                      .arg(r).arg(lines.size()).arg(run.seconds, 0, 'f', 3)
                      .arg(double(stocks) / run.seconds, 0, 'f', 0).arg(peakMemoryMiB(), 0, 'f', 0)
                      .arg(run.lines).arg(run.failures));
            print(QStringLiteral("    baseline: copy of the %1 files and one flush in %2 s; import / baseline %3x "
                                 "(target at most 1.5x)")
                      .arg(files).arg(baseline, 0, 'f', 3).arg(run.seconds / baseline, 0, 'f', 2));
        }
        print(QStringLiteral("(a) daily import / copy+flush over %1 runs: %2").arg(runs).arg(bestAndMedian(ratios)));
    }

    // (b) the whole history into an empty data number, its records handed over in pieces as a
    // source read piece by piece gives them. The import runs in a process of its own, so its peak
    // is its own; the time spent making the pieces is not the import's and is taken off.
    {
        QList<double> ratios;
        for (int r = 1; r <= runs; ++r) {
            QDir(program + u"/bak"_qs).removeRecursively();
            QDir(seriesFolder(tdx, 6)).removeRecursively();
            flushEverything();
            const Phase run = runApart([&] {
                QStringList codes;
                for (int s = 0; s < stocks; ++s)
                    codes.append(codeOf(s));
                QStringList dates;
                for (int i = 0; i < perStock; ++i)
                    dates.append(QString::number(days.at(i)));
                constexpr qsizetype kPiece = qsizetype(1) << 18;
                qint64 given = 0;
                const qint64 total = qint64(stocks) * perStock;
                QElapsedTimer making;
                qint64 makingNs = 0;
                const RecordFeed feed = [&](QList<ExtractedRecord>& into) {
                    making.start();
                    into.clear();
                    for (; given < total && into.size() < kPiece; ++given) {
                        const int s = int(given / perStock);
                        const int i = int(given % perStock);
                        into.append({codes.at(s), dates.at(i), {}, 10 + (s + i) % 500 / 10.0, true});
                    }
                    makingNs += making.nsecsElapsed();
                    return !into.isEmpty();
                };
                const Run done = import(tdx, program, 6, feed);
                const double makingSeconds = double(makingNs) / 1e9;
                return Phase{done.seconds - makingSeconds, 0,
                             QStringLiteral("%1 records, %2 task lines, %3 failures; making the pieces took "
                                            "%4 s, not counted")
                                 .arg(total).arg(done.lines).arg(done.failures).arg(makingSeconds, 0, 'f', 3)};
            });
            QList<std::pair<QString, QByteArray>> written;
            for (const QString& path : filesOf(seriesFolder(tdx, 6))) {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                written.append({QFileInfo(path).fileName(), file.readAll()});
            }
            const double baseline = writeBaseline(written, root + u"/copy-b"_qs);
            ratios.append(run.seconds / baseline);
            print(QStringLiteral("(b) run %1: history import into %2 files in %3 s, peak %4 MiB (target under 300 "
                                 "MB); %5")
                      .arg(r).arg(written.size()).arg(run.seconds, 0, 'f', 3).arg(run.peakMiB, 0, 'f', 0)
                      .arg(run.note));
            print(QStringLiteral("    baseline: writing the %1 files and one flush in %2 s; import / baseline %3x "
                                 "(target at most 3x)")
                      .arg(written.size()).arg(baseline, 0, 'f', 3).arg(run.seconds / baseline, 0, 'f', 2));
        }
        print(QStringLiteral("(b) history import / write+flush over %1 runs: %2").arg(runs).arg(bestAndMedian(ratios)));
    }
    return 0;
}
