/*
 * Puts files named on the command line at the top of the stored source list. Every path is turned
 * into an entry and checked for existence before updateSourceList is called, so one missing file
 * stops the command with the list untouched. The merge itself happens in the lambda, on the list
 * as updateSourceList hands it over, and the resulting list is printed.
 */
#include "Commands.h"
#include "Session.h"

#include "app/Files.h"
#include "rules/ImportRule.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class AddSourceCommand final : public Command
{
public:
    QString name() const override { return u"add-source"_s; }
    QString summary() const override { return u"add local files to the top of the source list"_s; }
    QString synopsis() const override { return u"PATH..."_s; }
    QString details() const override
    {
        return u"Each PATH is listed in its absolute form. A file already listed stays where it is;\n"
               u"a file that does not exist is refused and nothing is added."_s;
    }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return -1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        QStringList given;
        for (const QString& path : args.positional) {
            const QString entry = newEntry(path);
            if (!fileExists(toQtPath(entry))) {
                io.err << "文件不存在 " << entry << "\n";
                return kFailure;
            }
            given.append(entry);
        }
        // The list as it is when written: another run may have changed it since this one started.
        const Result<QStringList> entries =
            updateSourceList(session.bench.appFolder(), [&given, &session](const QStringList& now) {
                // Prepending reverses the order of the arguments: given a and b, both new, added
                // becomes b, a and stands before the old entries.
                QStringList added;
                for (const QString& entry : std::as_const(given)) {
                    // The first test skips what the list already holds, the second a path given
                    // twice in this call, which would otherwise be listed twice.
                    if (!findEntry(now, entry, session.bench.appFolder()) && !added.contains(entry))
                        added.prepend(entry);
                }
                return added + now;
            });
        if (!entries) {
            io.err << entries.error() << "\n";
            return kFailure;
        }
        for (const QString& entry : *entries)
            io.out << entry << "\n";
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeAddSourceCommand()
{
    return std::make_unique<AddSourceCommand>();
}

} // namespace korvesta::cli
