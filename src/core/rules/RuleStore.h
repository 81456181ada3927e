#pragma once

#include "app/Ini.h"
#include "app/Result.h"
#include "rules/ImportRule.h"

namespace korvesta {

// Writes [通达信目录] 目录 and the rule keys of rule.source in one rewrite of the file: the twelve
// always, the optional ones only when set or already present. The file is read again under its
// lock, so rules another run stored meanwhile stay. Fails when it cannot be read ("读取出错 …"),
// the lock cannot be had or the write fails ("写入失败 " + the path and the reason); the settings
// file then stays as it was.
Status saveRuleToSettings(const QString& settingsPath, const QString& tdxFolder, const ImportRule& rule);
// The stored rule of an entry; source is set to the entry, fixedTime stays empty. Fails when the
// settings file exists but cannot be read: empty fields would pass for a rule never stored.
Result<ImportRule> loadRuleFromSettings(const QString& settingsPath, const QString& entry);
// The same from a settings file already read, for a batch that needs the rules of many entries.
ImportRule ruleFromSettings(const IniDocument& settings, const QString& entry);

} // namespace korvesta
