#pragma once

#include "app/Result.h"
#include "rules/ImportRule.h"
#include "tdx/DataCatalogue.h"

#include <QList>
#include <QString>

#include <optional>

namespace korvesta {

// The field a refusal is about, so that a front end can point at it (the command line names
// its option).
enum class RuleField {
    None,
    ListSeparator,
    DataSeparator,
    CodeIndex,
    TimeIndex,
    StringIndex,
    ValueIndex,
    TdxFolder,
    Source,
    DataName,
    RequestHeaders,
    FileEncoding,
    JsonPath,
};

// Saving refuses whatever keeps a rule from ever giving sound records. A stored rule that is used
// (a test import, an import) is refused only for what would write wrong data, so rules stored
// before keep working.
enum class RuleUse { Save, Use };

struct RuleCheckContext
{
    RuleUse use = RuleUse::Use;
    // Saving: the TongDaXin folder must hold a catalogue, and the data number is looked up in it.
    QString tdxFolder;
    QList<DataNumber> catalogue;
    // The data number chosen in the window; without it the rule's data name is looked up.
    std::optional<DataNumber> chosen;
    // What a relative local source is read against: the program folder.
    QString appFolder;
    // The source's text as the rule prepares it, when it was read: the index boxes are checked
    // against its sample row.
    const QString* text = nullptr;
};

struct CheckedRule
{
    // The code index as its leading number; line breaks of separators and markers as CR LF, the
    // form every text is read in; when saving, the data name as the catalogue has it.
    ImportRule rule;
    std::optional<DataNumber> number; // when saving
};

// The one check of a rule, for the window, the command line and the import job: the checked rule,
// or the refusal as the user is told it, with the field it is about.
Result<CheckedRule, RuleField> checkRule(const ImportRule& rule, const RuleCheckContext& context);

// The entry of the catalogue a rule's data name names: exactly one, with a number TongDaXin reads.
Result<DataNumber> findDataNumber(const QList<DataNumber>& catalogue, const QString& name);

} // namespace korvesta
