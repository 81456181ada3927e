#pragma once

#include "Prompter.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvesta::test {

// Records every text and answers questions from a script (then a default).
class ScriptedPrompter final : public Prompter
{
public:
    void inform(const QString& text) override { messages << text; }
    bool ask(const QString& text) override
    {
        questions << text;
        if (whileAsking)
            whileAsking();
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    std::optional<QString> input(const QString& prompt, const QString&) override
    {
        prompts << prompt;
        return inputs.isEmpty() ? std::nullopt : inputs.takeFirst();
    }

    QStringList messages;
    QStringList questions;
    QStringList prompts;
    QList<bool> answers;
    bool defaultAnswer = false;
    QList<std::optional<QString>> inputs;
    std::function<void()> whileAsking; // what happens while the user reads a question
};

} // namespace korvesta::test
