#include "Cli.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return korvesta::cli::run(QCoreApplication::arguments());
}
