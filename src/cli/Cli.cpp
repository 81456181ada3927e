/*
 * Turns a command line into one call of a command's execute() and returns its exit code. Parsing
 * takes two passes, because a command's own options are known only once its name has been read:
 * the first pass stops at the name, the second reads the rest with the global and own options
 * together. Argument counts and the program folder are checked before the command runs. The
 * overloads that take no Io only set up streams for the one that does.
 */
#include "Cli.h"

#include "Command.h"
#include "Commands.h"
#include "ConsoleStream.h"
#include "Session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// Both parsing passes and the help text use this list, so an option added here is accepted on
// either side of the command name; it still has to be read in readGlobals or run to have an
// effect.
QList<QCommandLineOption> globalOptions()
{
    return {
        {u"app-folder"_s, u"the program folder (default: the folder of korvesta-cli)"_s, u"DIR"_s},
        {u"tdx-folder"_s, u"the TongDaXin folder, instead of the one stored in the settings"_s, u"DIR"_s},
        {u"yes"_s, u"answer Yes to every question (otherwise questions read y/N from stdin)"_s},
        {u"quiet"_s, u"print only summary lines, warnings and failures"_s},
        {QStringList{u"h"_s, u"help"_s}, u"this help; 'help COMMAND' shows a command's options"_s},
        {u"version"_s, u"the version of korvesta-cli"_s},
    };
}

QString versionText()
{
    return u"korvesta-cli "_s + QString::number(KORVESTA_VERSION_MAJOR) + u'.'
        + QString::number(KORVESTA_VERSION_MINOR) + u'.' + QString::number(KORVESTA_VERSION_PATCH);
}

QString overview()
{
    QString text = u"usage: korvesta-cli [options] COMMAND [arguments]\n\n"
                   u"Imports data from text files and web pages into TongDaXin's custom data.\n\n"
                   u"options:\n"_s
        + formatOptions(globalOptions()) + u"\ncommands:\n"_s;
    // The longest name has to be known before the first line is made, so the commands are walked
    // twice to align the summaries.
    qsizetype width = 0;
    for (const auto& command : allCommands())
        width = std::max(width, command->name().size());
    for (const auto& command : allCommands())
        text += u"  "_s + command->name().leftJustified(width + 2) + command->summary() + u'\n';
    text += u"\nENTRY is a source as 'list' prints it: a file path (relative paths are made absolute) or\n"
            u"【NOTE】ADDRESS. Exit codes: 0 done, 1 the operation failed, 2 usage error.\n"_s;
    return text;
}

// The pointer belongs to the static list of allCommands and must not be deleted; an unknown name
// gives null.
const Command* findCommand(const QString& name)
{
    for (const auto& command : allCommands()) {
        if (command->name() == name)
            return command.get();
    }
    return nullptr;
}

int generalUsageError(Io& io, const QString& message)
{
    io.err << "korvesta-cli: " << message << "\n"
           << "Try 'korvesta-cli --help'.\n";
    return kUsage;
}

// Called once for each parsing pass on the same Globals. A folder is replaced only when its option
// is set, so one given after the command name wins over one given before it. The flags are
// combined with "or", so a second pass without --yes does not clear the first one's.
void readGlobals(const QCommandLineParser& parser, Globals& globals)
{
    if (parser.isSet(u"app-folder"_s))
        globals.appFolder = QFileInfo(parser.value(u"app-folder"_s)).absoluteFilePath();
    if (parser.isSet(u"tdx-folder"_s))
        globals.tdxFolder = absoluteFolder(parser.value(u"tdx-folder"_s), QDir::currentPath());
    globals.yes = globals.yes || parser.isSet(u"yes"_s);
    globals.quiet = globals.quiet || parser.isSet(u"quiet"_s);
}

} // namespace

int run(const QStringList& arguments)
{
    // The devices are declared before the streams that write to them, so they are destroyed after
    // them.
    const auto outDevice = openStandardStream(StandardStream::Output);
    const auto errDevice = openStandardStream(StandardStream::Error);
    QTextStream out(outDevice.get());
    QTextStream err(errDevice.get());
    QTextStream in(stdin);
    Io io{out, err, &in};
    const int code = run(arguments, io);
    out.flush();
    err.flush();
    return code;
}

int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    Io io{out, err};
    return run(arguments, io);
}

int run(const QStringList& arguments, Io& io)
{
    const QString program = arguments.value(0, u"korvesta-cli"_s);
    QCommandLineParser first;
    first.addOptions(globalOptions());
    // Without this mode the first pass would reject a command's own options as unknown. For
    // "--quiet add-web N A --rule-file x" it sets quiet and leaves add-web and all that follows as
    // positional arguments.
    first.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!first.parse(arguments))
        return generalUsageError(io, first.errorText());

    QStringList rest = first.positionalArguments();
    if (first.isSet(u"version"_s)) {
        io.out << versionText() << "\n";
        return kSuccess;
    }
    // "help check" leaves help and check in rest, so the command asked about is at index 1; a
    // plain "help" or "--help" has fewer than two and prints the overview.
    if (first.isSet(u"help"_s) || (!rest.isEmpty() && rest.first() == u"help")) {
        if (rest.size() < 2) {
            io.out << overview();
            return kSuccess;
        }
        const Command* command = findCommand(rest.at(1));
        if (!command)
            return generalUsageError(io, u"unknown command "_s + rest.at(1));
        io.out << commandHelp(*command);
        return kSuccess;
    }
    if (rest.isEmpty())
        return generalUsageError(io, u"no command given"_s);

    const QString name = rest.takeFirst();
    Command* command = nullptr;
    for (const auto& candidate : allCommands()) {
        if (candidate->name() == name)
            command = candidate.get();
    }
    if (!command)
        return generalUsageError(io, u"unknown command "_s + name);

    Globals globals;
    // The default goes in before readGlobals, which overwrites it only if --app-folder was given.
    globals.appFolder = QCoreApplication::applicationDirPath();
    readGlobals(first, globals);

    // The global options may follow the command as well.
    QCommandLineParser second;
    second.addOptions(globalOptions());
    const QList<QCommandLineOption> own = command->options();
    second.addOptions(own);
    // The parser takes the first element as the program name and skips it, so one is put back in
    // front of what followed the command.
    if (!second.parse(QStringList{program} + rest))
        return usageError(io, *command, second.errorText());
    // Tested before the arguments are counted, so "add-web --help" works without NOTE and ADDRESS.
    if (second.isSet(u"help"_s)) {
        io.out << commandHelp(*command);
        return kSuccess;
    }
    readGlobals(second, globals);

    Arguments args;
    args.positional = second.positionalArguments();
    for (const QCommandLineOption& option : own) {
        // Values are filed under the option's last name only, so a command must ask by that one:
        // names h and help would be stored as help.
        const QString key = option.names().constLast();
        if (second.isSet(key)) {
            args.set(key, option.valueName().isEmpty() ? QString() : second.value(key));
            if (!option.valueName().isEmpty())
                args.setAll(key, second.values(key));
        }
    }
    const qsizetype count = args.positional.size();
    if (count < command->minArguments())
        return usageError(io, *command, u"missing arguments"_s);
    // A negative maximum means no limit. Otherwise the index is that of the first surplus
    // argument: with a maximum of 2 and three given, at(2) is named in the message.
    if (command->maxArguments() >= 0 && count > command->maxArguments())
        return usageError(io, *command, u"unexpected argument '"_s + args.positional.at(command->maxArguments()) + u"'"_s);
    // Checked this late so that help, the version and usage errors do not depend on the folder.
    if (!QFileInfo(globals.appFolder).isDir()) {
        io.err << "korvesta-cli: the program folder " << QDir::toNativeSeparators(globals.appFolder)
               << " does not exist (create it, or give --app-folder)\n";
        return kUsage;
    }
    return command->execute(globals, args, io);
}

} // namespace korvesta::cli
