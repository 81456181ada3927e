#include "Cli.h"

namespace korvesta::cli {

int run(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(arguments, out, err);
}

int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    Q_UNUSED(arguments);
    Q_UNUSED(out);
    err << "usage: korvesta-cli [--app-folder DIR] [--tdx-folder DIR] [--yes] COMMAND ...\n";
    return 2;
}

} // namespace korvesta::cli
