#include "Cli.h"

#include "Commands.h"
#include "ConsoleStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

QString usage()
{
    QString text = u"usage: korvesta-cli [--app-folder DIR] [--tdx-folder DIR] [--yes] COMMAND ...\n\ncommands:\n"_s;
    for (const auto& command : allCommands())
        text += u"  "_s + command->usage() + u'\n';
    return text;
}

} // namespace

int run(const QStringList& arguments)
{
    const auto outDevice = openStandardStream(StandardStream::Output);
    const auto errDevice = openStandardStream(StandardStream::Error);
    QTextStream out(outDevice.get());
    QTextStream err(errDevice.get());
    const int code = run(arguments, out, err);
    out.flush();
    err.flush();
    return code;
}

int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    Globals globals;
    globals.appFolder = QCoreApplication::applicationDirPath();
    QStringList rest = arguments.mid(1);
    while (!rest.isEmpty() && rest.first().startsWith(u"--"_s)) {
        const QString option = rest.takeFirst();
        if (option == u"--help"_s) {
            out << usage();
            return 0;
        }
        if (option == u"--yes"_s) {
            globals.yes = true;
            continue;
        }
        if ((option == u"--app-folder"_s || option == u"--tdx-folder"_s) && !rest.isEmpty()) {
            const QString value = rest.takeFirst();
            if (option == u"--app-folder"_s)
                globals.appFolder = QFileInfo(value).absoluteFilePath();
            else
                globals.tdxFolder = value;
            continue;
        }
        err << "korvesta-cli: unknown or incomplete option " << option << "\n" << usage();
        return 2;
    }
    if (rest.isEmpty()) {
        err << usage();
        return 2;
    }
    const QString name = rest.takeFirst();
    for (const auto& command : allCommands()) {
        if (command->name() != name)
            continue;
        if (!QFileInfo(globals.appFolder).isDir()) {
            err << "korvesta-cli: program folder " << globals.appFolder << " does not exist\n";
            return 2;
        }
        Io io{out, err};
        return command->execute(globals, rest, io);
    }
    err << "korvesta-cli: unknown command " << name << "\n" << usage();
    return 2;
}

} // namespace korvesta::cli
