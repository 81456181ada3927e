/*
 * Takes the named entries off the source list and prints what remains. The matching and the
 * removal happen in the callback given to updateSourceList, which returns the list to keep. It is
 * all or nothing: one argument that is not found leaves the list as it was and ends in kUsage,
 * while a failed update ends in kFailure.
 */
#include "Commands.h"
#include "Session.h"

#include "net/PasswordMask.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class RemoveSourceCommand final : public Command
{
public:
    QString name() const override { return u"remove-source"_s; }
    QString summary() const override { return u"take entries off the source list (their rules stay)"_s; }
    QString synopsis() const override { return u"ENTRY..."_s; }
    QString details() const override
    {
        return u"Each ENTRY goes from the source list, also one whose file has gone; its rule stays in the\n"
               u"settings, so listing it again brings the rule back. Prints the list as it is then. An ENTRY\n"
               u"that is not in the list is refused and nothing is removed."_s;
    }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return -1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const QString appFolder = session.bench.appFolder();
        QStringList unknown;
        // Matched against the list as it is when written: another run may have changed it.
        const Result<QStringList> entries = updateSourceList(appFolder, [&](const QStringList& now) {
            // Cleared at the start, so that the callback depends on the list it is given and not
            // on names left from an earlier call.
            unknown.clear();
            QStringList removed;
            for (const QString& argument : args.positional) {
                // The entry is collected as the list holds it, not as it was typed, because the
                // removal below compares whole strings.
                if (const std::optional<QString> entry = findEntry(now, argument, appFolder))
                    removed.append(*entry);
                else
                    unknown.append(argument);
            }
            // Returning the list unchanged is the refusal; unknown carries the reason out to the
            // code after the call.
            if (!unknown.isEmpty())
                return now;
            QStringList kept = now;
            // Removes by value, so an entry listed twice goes in both places: a, b, a without a
            // leaves b. Naming the same entry twice has no further effect.
            kept.removeIf([&removed](const QString& entry) { return removed.contains(entry); });
            return kept;
        });
        // Tested before unknown, since the printing at the end needs a list.
        if (!entries) {
            io.err << entries.error() << "\n";
            return kFailure;
        }
        if (!unknown.isEmpty()) {
            for (const QString& argument : std::as_const(unknown))
                reportNotListed(argument, io);
            return kUsage;
        }
        for (const QString& entry : *entries)
            io.out << maskPasswords(entry) << "\n";
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeRemoveSourceCommand()
{
    return std::make_unique<RemoveSourceCommand>();
}

} // namespace korvesta::cli
