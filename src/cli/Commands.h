#pragma once

#include "Command.h"

#include <memory>
#include <vector>

namespace korvesta::cli {

// Every command, in the order --help lists them. A new command is one class in its own
// source file with a factory declared here and added to the list in Commands.cpp.
const std::vector<std::unique_ptr<Command>>& allCommands();

std::unique_ptr<Command> makeListCommand();
std::unique_ptr<Command> makeAddSourceCommand();
std::unique_ptr<Command> makeRemoveSourceCommand();
std::unique_ptr<Command> makeAddWebCommand();
std::unique_ptr<Command> makeCatalogueCommand();
std::unique_ptr<Command> makeCreateNumberCommand();
std::unique_ptr<Command> makeShowRuleCommand();
std::unique_ptr<Command> makeSaveRuleCommand();
std::unique_ptr<Command> makePreviewCommand();
std::unique_ptr<Command> makeTestCommand();
std::unique_ptr<Command> makeImportCommand();
std::unique_ptr<Command> makeExportRuleCommand();
std::unique_ptr<Command> makeRuleFilesCommand();
std::unique_ptr<Command> makeRefreshStocksCommand();
std::unique_ptr<Command> makeDumpCommand();
std::unique_ptr<Command> makeRestoreCommand();
std::unique_ptr<Command> makeCheckCommand();

} // namespace korvesta::cli
