#pragma once

#include "Command.h"
#include "Prompter.h"
#include "Workbench.h"
#include "net/PasswordMask.h"

#include <QHash>

#include <optional>

namespace korvesta::cli {

// Messages go to their stream; a question is answered by a preset answer, --yes, or a line
// read from the input ("y", "yes" or "是"), else No. Questions and answers are printed on err.
class CliPrompter final : public Prompter
{
public:
    CliPrompter(QTextStream& messages, Io& io, bool yes) : m_messages(messages), m_io(io), m_yes(yes) {}
    void inform(const QString& text) override { m_messages << maskPasswords(text) << "\n"; }
    bool ask(const QString& text) override;
    std::optional<QString> input(const QString& prompt, const QString&) override;
    void presetAnswer(const QString& question, bool answer) { m_answers.insert(question, answer); }
    void presetInput(const std::optional<QString>& text) { m_input = text; }

private:
    QTextStream& m_messages;
    Io& m_io;
    bool m_yes;
    QHash<QString, bool> m_answers;
    std::optional<QString> m_input;
};

// A folder typed on the command line as it is stored: absolute, in native notation.
QString absoluteFolder(const QString& folder, const QString& base);

// Entry arguments: a web entry is matched by its text, or by the text printed for it (its
// password masked), a path by its absolute, normalised form, an argument's taken in the working
// folder and a listed entry's in the program folder.
QString entryKey(const QString& entry);
std::optional<QString> findEntry(const QStringList& entries, const QString& argument, const QString& appFolder);
// "not in the source list", with a pointer to where the list is shown.
void reportNotListed(const QString& argument, Io& io);
// The form a new entry is stored in: a web entry as given, a path absolute in native notation.
QString newEntry(const QString& argument);

// One Workbench per command, started as the window starts; messages go to err unless given.
struct Session
{
    Session(const Globals& globals, Io& io) : Session(globals, io, io.err) {}
    Session(const Globals& globals, Io& io, QTextStream& messages);

    // Every entry of the list file, also those whose file has gone; fails when it cannot be read.
    Result<QStringList> listedEntries() const;
    // The listed entry an argument names; reports "not in the source list" when none (a usage
    // error), or why the list could not be read (a failure). The failure's kind is the exit code.
    Result<QString, ExitCode> resolve(const QString& argument, Io& io) const;

    Globals globals;
    CliPrompter prompter;
    Workbench bench;
};

} // namespace korvesta::cli
