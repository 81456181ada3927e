// What making a batch's staged files durable costs: 5,000 files of 4 KiB, written, then handed to
// flushFiles as BatchWriter hands them over. On POSIX that is one filesystem-wide flush; on Windows
// each file is opened and flushed on its own. Run it where the files would live (argument: a folder
// on that volume; default the temporary folder).
#include "BenchUtil.h"
#include "app/Durability.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace korvesta;
using namespace korvesta::bench;

namespace {

constexpr int kFiles = 5000;
constexpr int kBytes = 4096;
constexpr int kRuns = 5;

// Medians of a noisy machine say more than single runs.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at((values.size() - 1) / 2);
}

double best(QList<double> values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.cbegin(), values.cend());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString base = args.size() > 1 ? args.at(1) : QDir::tempPath();
    const QByteArray content(kBytes, 'x');
    QList<double> writeSeconds;
    QList<double> flushSeconds;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir folder(base + QStringLiteral("/bench_flush-XXXXXX"));
        if (!folder.isValid()) {
            print(QStringLiteral("bench_flush: cannot make a folder in %1").arg(base));
            return 1;
        }
        QStringList paths;
        paths.reserve(kFiles);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kFiles; ++i) {
            const QString path = folder.filePath(QStringLiteral("%1.tmp").arg(i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != kBytes) {
                print(QStringLiteral("bench_flush: cannot write %1").arg(path));
                return 1;
            }
            paths.append(path);
        }
        writeSeconds.append(seconds(timer));
        timer.restart();
        if (const Status flushed = flushFiles(paths); !flushed) {
            print(QStringLiteral("bench_flush: %1").arg(flushed.error()));
            return 1;
        }
        flushSeconds.append(seconds(timer));
    }
    print(QStringLiteral("flushFiles, %1 files of %2 bytes in %3, %4 runs")
              .arg(kFiles)
              .arg(kBytes)
              .arg(QDir::toNativeSeparators(base))
              .arg(kRuns));
    print(QStringLiteral("  writing them: best %1 s, median %2 s")
              .arg(best(writeSeconds), 0, 'f', 3)
              .arg(median(writeSeconds), 0, 'f', 3));
    print(QStringLiteral("  flushing them: best %1 s, median %2 s (%3 us a file)")
              .arg(best(flushSeconds), 0, 'f', 3)
              .arg(median(flushSeconds), 0, 'f', 3)
              .arg(median(flushSeconds) * 1e6 / kFiles, 0, 'f', 1));
    return 0;
}
