// Writing series data into a store of many stocks, against plain copies of the same files.
//   bench_import [STOCKS] [RECORDS_PER_STOCK] [FOLDER]
#include "BenchUtil.h"

#include "tdx/ImportRun.h"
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

void writeStore(const QString& tdx, int dataNumber, int stocks, const QList<quint32>& days)
{
    QDir().mkpath(seriesFolder(tdx, dataNumber));
    for (int s = 0; s < stocks; ++s) {
        QList<SeriesRecord> records;
        records.reserve(days.size());
        for (qsizetype i = 0; i < days.size(); ++i)
            records.append(SeriesRecord::make(days.at(i), float(10 + (s + i) % 500 / 10.0)));
        QFile file(seriesFilePath(tdx, dataNumber, codeOf(s)));
        file.open(QIODevice::WriteOnly);
        file.write(encodeSeries(records));
    }
}

// Reads and writes every file of a folder once: the floor for touching the same bytes.
std::pair<double, qint64> copyBaseline(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QElapsedTimer timer;
    timer.start();
    qint64 files = 0;
    for (QDirIterator it(from, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        QFile out(to + u'/' + it.fileName());
        out.open(QIODevice::WriteOnly);
        out.write(in.readAll());
        ++files;
    }
    return {seconds(timer), files};
}

struct Run
{
    double seconds = 0;
    qint64 lines = 0;
    qint64 failures = 0;
};

Run import(const QString& tdx, const QString& program, int dataNumber, const QList<ExtractedRecord>& lines)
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
    runSeriesImport(lines, target, batch, [&run](const QString& line) {
        ++run.lines;
        if (line.startsWith(u"错误行:") || line.startsWith(u"数据错误 ") || line.startsWith(u"导入失败 "))
            ++run.failures;
    });
    run.seconds = seconds(timer);
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int stocks = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int perStock = argc > 2 ? QByteArray(argv[2]).toInt() : 2500;
    QTemporaryDir temp;
    const QString root = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temp.path();
    const QString tdx = root + u"/tdx"_qs;
    const QString program = root + u"/program"_qs;
    QDir().mkpath(program);

    const QList<quint32> days = tradingDays(perStock + 1);
    writeStore(tdx, 5, stocks, days.first(perStock));
    print(QStringLiteral("store: %1 stocks x %2 records in signals_user_5").arg(stocks).arg(perStock));

    // (a) one new day for every stock
    {
        const auto [baseline, files] = copyBaseline(seriesFolder(tdx, 5), root + u"/copy-a"_qs);
        QList<ExtractedRecord> lines; // records as extraction yields them
        for (int s = 0; s < stocks; ++s)
            lines.append({codeOf(s), QString::number(days.last()), {}, 12.34, true});
        resetPeakMemory();
        const Run run = import(tdx, program, 5, lines);
        print(QStringLiteral("(a) daily import: %1 records in %2 s: %3 files/s, %4 records/s, peak %5 MiB, "
                             "%6 task lines, %7 failures")
                  .arg(lines.size()).arg(run.seconds, 0, 'f', 3).arg(double(stocks) / run.seconds, 0, 'f', 0)
                  .arg(double(lines.size()) / run.seconds, 0, 'f', 0).arg(peakMemoryMiB(), 0, 'f', 0)
                  .arg(run.lines).arg(run.failures));
        print(QStringLiteral("    baseline copy of %1 files: %2 s, %3 files/s; ratio %4x")
                  .arg(files).arg(baseline, 0, 'f', 3).arg(double(files) / baseline, 0, 'f', 0)
                  .arg(run.seconds / baseline, 0, 'f', 2));
    }

    // (b) the whole history into an empty data number
    {
        QList<ExtractedRecord> lines;
        lines.reserve(qsizetype(stocks) * perStock);
        for (int s = 0; s < stocks; ++s) {
            const QString code = codeOf(s);
            for (int i = 0; i < perStock; ++i)
                lines.append({code, QString::number(days.at(i)), {}, 10 + (s + i) % 500 / 10.0, true});
        }
        resetPeakMemory();
        const Run run = import(tdx, program, 6, lines);
        const auto [baseline, files] = copyBaseline(seriesFolder(tdx, 6), root + u"/copy-b"_qs);
        print(QStringLiteral("(b) history import: %1 records into %2 files in %3 s: %4 files/s, %5 records/s, "
                             "peak %6 MiB, %7 task lines, %8 failures")
                  .arg(lines.size()).arg(files).arg(run.seconds, 0, 'f', 3)
                  .arg(double(files) / run.seconds, 0, 'f', 0).arg(double(lines.size()) / run.seconds, 0, 'f', 0)
                  .arg(peakMemoryMiB(), 0, 'f', 0).arg(run.lines).arg(run.failures));
        print(QStringLiteral("    baseline copy of the %1 written files: %2 s; ratio %3x")
                  .arg(files).arg(baseline, 0, 'f', 3).arg(run.seconds / baseline, 0, 'f', 2));
    }
    return 0;
}
