/*
 * Builds the list of commands once, on the first call, and returns a reference to the same list
 * from then on. Pointers to its commands therefore stay valid while the program runs.
 */
#include "Commands.h"

namespace korvesta::cli {

const std::vector<std::unique_ptr<Command>>& allCommands()
{
    static const auto commands = [] {
        // Filled with push_back because an initializer list would have to copy the unique_ptrs.
        // Names must differ, since commands are looked up by name alone.
        std::vector<std::unique_ptr<Command>> list;
        list.push_back(makeListCommand());
        list.push_back(makeAddSourceCommand());
        list.push_back(makeRemoveSourceCommand());
        list.push_back(makeAddWebCommand());
        list.push_back(makeCatalogueCommand());
        list.push_back(makeCreateNumberCommand());
        list.push_back(makeShowRuleCommand());
        list.push_back(makeSaveRuleCommand());
        list.push_back(makePreviewCommand());
        list.push_back(makeTestCommand());
        list.push_back(makeImportCommand());
        list.push_back(makeRestoreCommand());
        list.push_back(makeDumpCommand());
        list.push_back(makeCheckCommand());
        list.push_back(makeExportRuleCommand());
        list.push_back(makeRuleFilesCommand());
        list.push_back(makeRefreshStocksCommand());
        return list;
    }();
    return commands;
}

} // namespace korvesta::cli
