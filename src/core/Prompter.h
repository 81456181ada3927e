#pragma once

#include <QString>

#include <optional>

namespace korvesta {

// Questions and messages of the Workbench: message boxes in the window, flags and printed
// text on the command line, scripted answers in tests. A text may name a source: what shows it
// masks the password of its address (maskPasswords).
class Prompter
{
public:
    virtual ~Prompter() = default;
    // A message with an OK button, captioned with the application title.
    virtual void inform(const QString& text) = 0;
    // A Yes/No question captioned "提示"; only Yes goes ahead.
    virtual bool ask(const QString& text) = 0;
    // An input box; nullopt when cancelled.
    virtual std::optional<QString> input(const QString& prompt, const QString& title) = 0;
};

} // namespace korvesta
