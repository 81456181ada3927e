/*
 * Prints the source list, either as one entry a line or as a JSON object with an "entries" array.
 * Both forms read the list through the session and look for the file of a local entry, while a web
 * entry is not looked up. A file that is gone does not change the exit code: the text form reports
 * it on stderr, the JSON form as "exists": false.
 */
#include "Commands.h"
#include "JsonOutput.h"
#include "Session.h"

#include "app/AppFolder.h"
#include "app/Files.h"
#include "net/PasswordMask.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class ListCommand final : public Command
{
public:
    QString name() const override { return u"list"_s; }
    QString summary() const override { return u"the source list, one ENTRY a line"_s; }
    QString synopsis() const override { return u"[--json]"_s; }
    QList<QCommandLineOption> options() const override { return {jsonOption()}; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const Result<QStringList> listed = session.listedEntries();
        // A list that cannot be read ends the command with kFailure before the output form is
        // chosen, so with --json too there is just the error on stderr and no document.
        if (!listed) {
            io.err << listed.error() << "\n";
            return kFailure;
        }
        if (args.isSet(u"json"_s)) {
            QJsonArray entries;
            for (const QString& entry : *listed) {
                const bool web = SourceEntry::isWeb(entry);
                // The "web ||" short-circuits, so a web entry reports "exists" as true without a
                // look at the disk.
                entries.append(QJsonObject{
                    {u"entry"_s, maskPasswords(entry)}, {u"web"_s, web}, {u"exists"_s, web || fileExists(resolveInAppFolder(session.bench.appFolder(), entry))}});
            }
            printJson(io, {{u"entries"_s, entries}});
            return kSuccess;
        }
        // stdout carries the entries alone and the notes about absent files go to stderr, so a
        // piped list stays one entry a line.
        for (const QString& entry : *listed) {
            io.out << maskPasswords(entry) << "\n";
            // the window leaves such an entry out at start-up; an import reports it
            if (!SourceEntry::isWeb(entry) && !fileExists(resolveInAppFolder(session.bench.appFolder(), entry)))
                io.err << "文件不存在 " << entry << "\n";
        }
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeListCommand()
{
    return std::make_unique<ListCommand>();
}

} // namespace korvesta::cli
