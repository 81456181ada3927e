/*
 * Creates a data number from the command line. execute() settles the kind, the requested number
 * and the name, in that order, and hands them to a job of the session's workbench that it runs to
 * its end. The outcome comes back through a callback into a local variable, from which the message
 * and the exit code are made. When the job refuses the number without having failed, the catalogue
 * entries copied beforehand tell which name or number was in the way.
 */
#include "Commands.h"
#include "Session.h"

#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class CreateNumberCommand final : public Command
{
public:
    QString name() const override { return u"create-number"_s; }
    QString summary() const override { return u"create a data number in TongDaXin's catalogue"_s; }
    QString synopsis() const override { return u"[ENTRY] --type string|series [--name NAME] [--number N]"_s; }
    QString details() const override
    {
        return u"The name is --name, else the note of a web ENTRY (the text between 【 and 】).\n"
               u"The number is --number, else the lowest free one. TongDaXin shows a new number\n"
               u"after it is started again."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"type"_s, u"string (text per stock and day) or series (a number per stock and day)"_s, u"KIND"_s},
                {u"name"_s, u"the name of the data number"_s, u"NAME"_s},
                {u"number"_s, u"the number, 1 to 65535"_s, u"N"_s}};
    }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        const QString type = args.value(u"type"_s).value_or(QString());
        if (type != u"string" && type != u"series")
            return usageError(io, *this, u"--type must be string or series"_s);
        // Stays -1 without --number, and goes to the job like that.
        int requested = -1;
        if (const auto number = args.value(u"number"_s)) {
            // Parsed before the session is made, so a bad number ends the command without opening
            // one.
            const std::optional<int> parsed = dataNumberFromText(*number);
            if (!parsed)
                return usageError(io, *this, u"请输入一个有效的数字: --number "_s + *number);
            requested = *parsed;
        }

        // A first number is created where there is no catalogue yet, so the start-up's complaint
        // about a missing one is no news here.
        QString quiet;
        // Takes the session's start-up messages into a string that is not read again. Both are
        // declared before the session, so they outlive it.
        QTextStream startUpMessages(&quiet);
        Session session(globals, io, startUpMessages);
        QString name = args.value(u"name"_s).value_or(QString());
        // An empty --name counts as none given, and the note of ENTRY is used instead.
        if (name.isEmpty()) {
            if (args.positional.isEmpty())
                return usageError(io, *this, u"give --name NAME, or a web ENTRY whose note names it"_s);
            const auto entry = session.resolve(args.positional.first(), io);
            if (!entry)
                return entry.errorKind();
            if (!SourceEntry::isWeb(*entry) || SourceEntry::note(*entry).isEmpty())
                return usageError(io, *this, u"this entry has no note to name the number: give --name NAME"_s);
            name = SourceEntry::note(*entry);
        }

        Workbench& bench = session.bench;
        // Copied before the job runs, so that the lines about a conflict below compare with the
        // catalogue as it stood before.
        const QList<DataNumber> listed = bench.catalogue().entries();
        std::optional<CreatedNumber> made;
        std::unique_ptr<Job> job =
            bench.createNumberJob({name, type == u"string" ? DataKind::String : DataKind::Series, requested},
                                  [&made](const CreatedNumber& outcome) { made = outcome; });
        // Its only line: that it waits for the TongDaXin folder.
        QObject::connect(job.get(), &Job::taskLines, job.get(), [&io](const TaskBlock& lines) {
            for (const QString& line : lines.lines())
                io.err << line << "\n";
            io.err.flush();
        });
        Job::runHere(std::move(job));
        io.out << made->message() << "\n";
        if (made->created)
            return kSuccess;
        // Failed is told by its reason, unless part of the work was done, when made->partial is
        // filled and no reason is added. Other kinds go on to the search for the conflict.
        if (made->created.errorKind() == CreateFailure::Failed) {
            if (made->partial.isEmpty())
                io.err << made->reason() << "\n";
            return kFailure;
        }
        // The name is tested first, so an entry that has both the name and the number asked for
        // gives one line. A name held by 12 and a --number 7 held by another entry give two.
        for (const DataNumber& number : listed) {
            if (number.name == name)
                io.err << "the name " << name << " is data number " << number.number << "\n";
            else if (number.number == requested)
                io.err << "data number " << requested << " is taken by " << number.name << "\n";
        }
        return kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeCreateNumberCommand()
{
    return std::make_unique<CreateNumberCommand>();
}

} // namespace korvesta::cli
