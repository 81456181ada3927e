#pragma once

#include "Command.h"

#include "rules/ImportRule.h"

namespace korvesta::cli {

struct Session;

// The rule fields save-rule and add-web take, and --ask.
QList<QCommandLineOption> ruleOptions();
QString ruleOptionsDetails();
// Sets the fields given on the command line; texts in the \r \n \t \\ notation.
void applyRuleOptions(ImportRule& rule, const Arguments& args);

// Saves the rule under rule.source as the window saves it, asking only with --ask, and lists the
// entry when it is not listed yet. Prints the outcome line or the reason it was refused.
int storeRule(Session& session, ImportRule rule, const Arguments& args, Io& io);

} // namespace korvesta::cli
