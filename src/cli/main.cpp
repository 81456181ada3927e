#include "Cli.h"

#include "app/Gbk.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Without the converter every TongDaXin file would read and write as empty text.
    if (const QString problem = korvesta::gbkConverterProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        return 1;
    }
    return korvesta::cli::run(QCoreApplication::arguments());
}
