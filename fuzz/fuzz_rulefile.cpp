// A rule file (.qel) as a user receives it: read, parsed, and exported again unchanged.
#include "FuzzSupport.h"

#include "app/Files.h"
#include "app/Ini.h"
#include "rules/RuleFile.h"

using namespace Qt::StringLiterals;
using namespace korvesta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = fuzz::scratchPath(u"plug/rule.qel"_s);
    fuzz::writeFile(path, fuzz::bytesOf(data, size));

    const auto content = parseRuleFile(readTextFile(path));
    if (!content)
        return 0;
    FUZZ_CHECK(content->lineCount >= 1);
    if (!content->note.isEmpty() && isSafeRuleName(content->note))
        FUZZ_CHECK(ruleFilePath(fuzz::scratchFolder(), content->note).startsWith(plugFolder(fuzz::scratchFolder()) + u'/'));
    if (!content->hasFields)
        return 0;

    // An exported rule reads back as the rule it came from. An escaped field stores a lone LF as
    // a line break, which reads back as CR LF.
    ImportRule expected = content->rule;
    for (QString ImportRule::*field : std::initializer_list<QString ImportRule::*>{
             &ImportRule::listSeparator, &ImportRule::dataSeparator, &ImportRule::contentStart, &ImportRule::contentEnd,
             &ImportRule::timeStart, &ImportRule::timeEnd, &ImportRule::requestHeaders})
        expected.*field = unescapeValue(escapeValue(expected.*field));
    const auto again = parseRuleFile(ruleFileText(content->rule));
    FUZZ_CHECK(again && again->hasFields && again->hasFilter);
    FUZZ_CHECK(again->rule == expected);
    return 0;
}
