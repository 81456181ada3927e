/*
 * Turns command-line options into an ImportRule, has it saved and puts its source on the list.
 * ruleOptions declares the options, applyRuleOptions lays the given ones over a rule from the
 * caller, and storeRule has the workbench check and save the result before the source list is
 * touched. The option names in kFields and applyRuleOptions have to match those declared in
 * ruleOptions. A refused save ends with a hint at the option that sets the field in question.
 */
#include "RuleOptions.h"

#include "Session.h"

#include "app/Files.h"
#include "app/SourceEncoding.h"
#include "extract/TextNumber.h"
#include "net/PasswordMask.h"
#include "net/RequestHeaders.h"
#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// Ties a text option to the rule field it fills. The pointer to member lets applyRuleOptions
// handle these options in one loop.
struct TextField
{
    const char16_t* option;
    QString ImportRule::*field;
    bool notation; // separators and markers may hold control characters
};

// An entry added here needs its option in ruleOptions too. Cell numbers are text in the rule, so
// they are stored as typed and not converted here.
const TextField kFields[] = {
    {u"list-sep", &ImportRule::listSeparator, true}, {u"data-sep", &ImportRule::dataSeparator, true},
    {u"code", &ImportRule::codeIndex, false},        {u"time", &ImportRule::timeIndex, false},
    {u"string", &ImportRule::stringIndex, false},    {u"value", &ImportRule::valueIndex, false},
    {u"start", &ImportRule::contentStart, true},     {u"end", &ImportRule::contentEnd, true},
    {u"filter", &ImportRule::filterPattern, false},  {u"time-start", &ImportRule::timeStart, true},
    {u"time-end", &ImportRule::timeEnd, true},
};

// Returns the exit code, so that a caller can print the reason and leave in one statement.
int refuse(Io& io, const QString& reason)
{
    io.err << reason << "\n";
    return kFailure;
}

// A data name as given, or, when no entry has that name, the name of the entry with that number.
QString dataNameOf(const QList<DataNumber>& catalogue, const QString& text)
{
    // Names are compared over the whole catalogue before numbers are tried, so an entry named "12"
    // wins over another entry with the number 12.
    for (const DataNumber& entry : catalogue) {
        if (entry.name == text)
            return text;
    }
    for (const DataNumber& entry : catalogue) {
        // isNumberText has to hold as well, so a text that merely begins with a number is not
        // taken for that number.
        if (isNumberText(text) && entry.number == leadingNumber(text))
            return entry.name;
    }
    // Without a match the text goes on as given, so the later check sees what was typed.
    return text;
}

// Where a refusal points on the command line.
QString optionHint(RuleField field, const QString& tdxFolder)
{
    // Kept without a default, so a compiler can warn about a new RuleField that has no hint. None
    // and Source get an empty hint, as no option in ruleOptions sets them.
    switch (field) {
    case RuleField::ListSeparator:
        return u" (--list-sep)"_s;
    case RuleField::DataSeparator:
        return u" (--data-sep)"_s;
    case RuleField::CodeIndex:
        return u" (--code)"_s;
    case RuleField::TimeIndex:
        return u" (--time, or --time-start and --time-end)"_s;
    case RuleField::StringIndex:
        return u" (--string)"_s;
    case RuleField::ValueIndex:
        return u" (--value)"_s;
    case RuleField::TdxFolder:
        // With a folder set, the hint also names the catalogue file that is expected under it;
        // without one there is no path to name.
        return tdxFolder.isEmpty()
            ? u" (--tdx-folder)"_s
            : u": no "_s + QDir::toNativeSeparators(catalogueFilePath(toQtPath(tdxFolder))) + u" (--tdx-folder)"_s;
    case RuleField::DataName:
        return u" (--data-name; 'korvesta-cli catalogue' lists them, create-number makes one)"_s;
    case RuleField::RequestHeaders:
        return u" (--header)"_s;
    case RuleField::FileEncoding:
        return u" (--encoding)"_s;
    case RuleField::JsonPath:
        return u" (--json-path)"_s;
    case RuleField::None:
    case RuleField::Source:
        break;
    }
    return {};
}

} // namespace

QList<QCommandLineOption> ruleOptions()
{
    // The third text of an option names its value. --ask has none, which makes it a plain flag.
    return {
        {u"list-sep"_s, u"what separates the rows, e.g. '\\r\\n' or '</tr>'"_s, u"TEXT"_s},
        {u"data-sep"_s, u"what separates the cells of a row, e.g. ',' or '</td>'"_s, u"TEXT"_s},
        {u"data-name"_s, u"the data number to write into, by name or number (see catalogue)"_s, u"NAME"_s},
        {u"code"_s, u"cell of the stock code or name, counted from 0"_s, u"N"_s},
        {u"time"_s, u"cell of the date"_s, u"N"_s},
        {u"string"_s, u"cell of the text (string data only)"_s, u"N"_s},
        {u"value"_s, u"cell of the number"_s, u"N"_s},
        {u"start"_s, u"the content begins after this marker"_s, u"TEXT"_s},
        {u"end"_s, u"the content ends before this marker"_s, u"TEXT"_s},
        {u"filter"_s, u"regular expression removed from a fetched page (web sources only)"_s, u"REGEX"_s},
        {u"time-start"_s, u"one date for all rows is taken after this marker ..."_s, u"TEXT"_s},
        {u"time-end"_s, u"... and before this one"_s, u"TEXT"_s},
        {u"header"_s, u"a request header 'Name: value' sent with the fetch (repeat for more; '' clears)"_s,
         u"LINE"_s},
        {u"json-path"_s, u"the body is JSON: the dotted path to the array of rows, e.g. result.data"_s,
         u"PATH"_s},
        {u"encoding"_s, u"encoding of a local file: GBK (default), UTF-8 or 自动"_s, u"NAME"_s},
        {u"ask"_s, u"show the confirmation question of the window and read the answer"_s},
    };
}

QString ruleOptionsDetails()
{
    return u"Fields not given keep their stored value; an empty value ('') clears a field.\n"
           u"--header replaces all stored headers with the ones given; their values are never printed.\n"
           u"TEXT may use \\r, \\n, \\t and \\\\. A rule with a string cell (--string) needs a string\n"
           u"data number, a rule without one a series data number."_s;
}

void applyRuleOptions(ImportRule& rule, const Arguments& args)
{
    for (const TextField& f : kFields) {
        // An option that was not given yields no value and leaves the field alone, while '' yields
        // an empty value and clears it. With notation set, a typed \r\n becomes CR and LF; the
        // filter is not decoded, since backslashes belong to its regular expression.
        if (const auto value = args.value(QString::fromUtf16(f.option)))
            rule.*f.field = f.notation ? decodeNotation(*value) : *value;
    }
    if (const auto name = args.value(u"data-name"_s))
        rule.dataName = *name;
    // isSet is asked apart from the values, because --header '' leaves no lines after the removal
    // and the empty join then clears the stored headers. Two headers are joined by one CRLF, with
    // none at the end.
    if (args.isSet(u"header"_s)) {
        QStringList lines = args.values(u"header"_s);
        lines.removeAll(QString());
        rule.requestHeaders = lines.join(u"\r\n"_s);
    }
    if (const auto path = args.value(u"json-path"_s))
        rule.jsonPath = *path;
    if (const auto encoding = args.value(u"encoding"_s)) {
        // A known name is stored in the spelling of sourceEncodingText. The empty value is tested
        // on its own, so '' stays empty even if the parser takes it for an encoding.
        const std::optional<SourceEncoding> known = parseSourceEncoding(*encoding);
        // an unknown name stays as typed, so the check below names it
        rule.fileEncoding = known && !encoding->isEmpty() ? sourceEncodingText(*known) : *encoding;
    }
}

// Saves first and lists second: a refused, declined or failed save returns before the source list
// is touched. The rule is passed by value, so changing the data name here leaves the caller's rule
// alone.
int storeRule(Session& session, ImportRule rule, const Arguments& args, Io& io)
{
    Workbench& bench = session.bench;
    // Done before the request is filled, because --data-name also accepts a number while the rule
    // holds a name.
    rule.dataName = dataNameOf(bench.catalogue().entries(), rule.dataName);
    SaveRequest request;
    request.rule = rule;
    // What the text lacks is said before the question, which only --ask asks.
    request.confirm = [&](const SaveOutcome& checked) {
        for (const QString& warning : checked.load.warnings)
            io.err << "warning: " << warning << "\n";
        // Without --ask the save goes ahead at once, after the warnings. With it, the answer to
        // the question decides.
        return !args.isSet(u"ask"_s) ||
               session.prompter.ask(saveQuestion(checked.rule.source, *checked.number));
    };
    // Filled by the callback below and read right after runHere, so the callback has to have run
    // by then. The lambdas also hold references to locals of this method, which asks for the job
    // to be finished when runHere returns.
    std::optional<SaveOutcome> saved;
    Job::runHere(
        bench.saveJob(std::move(request), [&saved](SaveOutcome& outcome, bool) -> std::unique_ptr<Job> {
            saved = std::move(outcome);
            return nullptr;
        }));
    switch (saved->kind) {
    case SaveOutcome::Kind::Refused:
        return refuse(io, saved->message + optionHint(saved->field, bench.tdxPath()));
    case SaveOutcome::Kind::Declined:
    case SaveOutcome::Kind::Stopped:
        return refuse(io, u"not saved"_s);
    case SaveOutcome::Kind::Failed:
        return refuse(io, saved->message);
    case SaveOutcome::Kind::Saved:
        break;
    }
    // Set in the callback from the list as it is then, and read later for the message. A new
    // source goes to the front: A saved with the list B, C gives A, B, C. One already listed keeps
    // its place.
    bool listed = false;
    const Result<QStringList> entries = updateSourceList(bench.appFolder(), [&](const QStringList& now) {
        listed = now.contains(rule.source);
        return listed ? now : QStringList{rule.source} + now;
    });
    // The rule is stored by now, so this failure concerns the list alone, yet the command still
    // reports it through its exit code.
    if (!entries)
        return refuse(io, entries.error());
    const DataNumber& number = *saved->number;
    io.out << "rule saved for " << maskPasswords(rule.source) << ": " << dataKindText(number.isString()) << ' ' << number.number << ' '
           << number.name << (listed ? "" : " (added to the source list)") << "\n";
    return kSuccess;
}

} // namespace korvesta::cli
