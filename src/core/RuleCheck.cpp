#include "RuleCheck.h"

#include "app/AppFolder.h"
#include "app/Files.h"
#include "app/SourceEncoding.h"
#include "extract/JsonRows.h"
#include "extract/Preview.h"
#include "extract/TextNumber.h"
#include "net/RequestHeaders.h"
#include "rules/SourceList.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

struct IndexBox
{
    QString ImportRule::*field;
    const char16_t* name;
    RuleField refused;
};

const IndexBox kIndexBoxes[] = {{&ImportRule::codeIndex, u"代码序号", RuleField::CodeIndex},
                                {&ImportRule::timeIndex, u"时间序号", RuleField::TimeIndex},
                                {&ImportRule::stringIndex, u"字符串序号", RuleField::StringIndex},
                                {&ImportRule::valueIndex, u"数值序号", RuleField::ValueIndex}};

// A body that is JSON, where a path that leads nowhere is the rule's fault and not a page of the
// day that holds an error message.
bool isJson(const QString& text)
{
    QJsonParseError error;
    QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

} // namespace

Result<DataNumber> findDataNumber(const QList<DataNumber>& catalogue, const QString& name)
{
    const DataNumber* found = nullptr;
    int matches = 0;
    for (const DataNumber& entry : catalogue) {
        if (entry.name == name) {
            found = found ? found : &entry;
            ++matches;
        }
    }
    // A name held twice has no one place to go, and must not fall back on another number.
    if (matches == 0)
        return fail(u"数据号文件中没有数据名 "_s + name);
    if (matches > 1)
        return fail(u"数据号文件中有多个数据名 "_s + name);
    // Number 0 names no series folder or string key TongDaXin reads; it comes only from a damaged
    // catalogue.
    if (found->number < 1)
        return fail(u"数据号文件中数据名 "_s + name + u" 的数据号 0 无效"_s);
    return *found;
}

Result<CheckedRule, RuleField> checkRule(const ImportRule& given, const RuleCheckContext& context)
{
    const bool saving = context.use == RuleUse::Save;
    CheckedRule checked{given, std::nullopt};
    ImportRule& rule = checked.rule;
    // Texts are read with CR LF line ends, whichever a file or page had: a line break typed in
    // another form must match them.
    for (QString ImportRule::*field : std::initializer_list<QString ImportRule::*>{
             &ImportRule::listSeparator, &ImportRule::dataSeparator, &ImportRule::contentStart, &ImportRule::contentEnd,
             &ImportRule::timeStart, &ImportRule::timeEnd})
        rule.*field = withCrLfBreaks(rule.*field);

    // A JSON body has its rows and cells without separators.
    const bool json = !rule.jsonPath.isEmpty();
    if (rule.listSeparator.isEmpty() && !json)
        return fail(RuleField::ListSeparator, u"请设置列表分隔符"_s);
    if (rule.dataSeparator.isEmpty() && !json)
        return fail(RuleField::DataSeparator, u"请设置数据分隔符"_s);
    if (rule.codeIndex.isEmpty())
        return fail(RuleField::CodeIndex, u"请设置代码序号"_s);
    if (saving) {
        for (const IndexBox& box : kIndexBoxes) {
            const QString& text = rule.*box.field;
            if (!text.isEmpty() && !isNumberText(text))
                return fail(box.refused, QString::fromUtf16(box.name) + u"只能使用数字: "_s + text);
        }
    }
    // A stored "3abc" is code index 3, as the box reads it.
    rule.codeIndex = numberText(leadingNumber(rule.codeIndex));
    if (saving) {
        if (context.tdxFolder.isEmpty())
            return fail(RuleField::TdxFolder, u"请设置通达信目录"_s);
        if (!fileExists(catalogueFilePath(context.tdxFolder)))
            return fail(RuleField::TdxFolder, u"请设置正确的通达信目录"_s);
        // A rule stored under an empty section name would belong to no source.
        if (rule.source.isEmpty())
            return fail(RuleField::Source, u"请设置数据源文件名"_s);
    }
    // Its rule would be stored, or used, on nothing.
    if (!rule.source.isEmpty() && !SourceEntry::isWeb(rule.source) &&
        !fileExists(resolveInAppFolder(context.appFolder, rule.source)))
        return fail(RuleField::Source, u"文件不存在 "_s + rule.source);
    if (saving) {
        if (const Result<HttpHeaders> headers = parseRequestHeaders(rule.requestHeaders); !headers)
            return fail(RuleField::RequestHeaders, headers.error());
        if (!parseSourceEncoding(rule.fileEncoding))
            return fail(RuleField::FileEncoding, u"文件编码只能为 "_s + QString::fromUtf16(kSourceEncodingChoices) +
                                                     (rule.fileEncoding.isEmpty() ? QString() : u": "_s + rule.fileEncoding));

        if (!context.chosen && rule.dataName.isEmpty())
            return fail(RuleField::DataName, u"请选择数据名"_s);
        // An import looks the number up by its name, so the name must hold it alone.
        const Result<DataNumber> number =
            findDataNumber(context.catalogue, context.chosen ? context.chosen->name : rule.dataName);
        if (!number)
            return fail(RuleField::DataName, number.error());
        checked.number = *number;
        rule.dataName = number->name;
        // A text the kind cannot hold would be dropped without a word; series records are days.
        if (!rule.stringIndex.isEmpty() && !number->isString())
            return fail(RuleField::StringIndex, u"数据名 "_s + number->name + u" 是序列数据，不取字符串序号"_s);
        if (rule.stringIndex.isEmpty() && number->isString())
            return fail(RuleField::StringIndex, u"数据名 "_s + number->name + u" 是字符串数据，请设置字符串序号"_s);
        if (!number->isString() && rule.timeIndex.isEmpty() && rule.timeStart.isEmpty() && rule.timeEnd.isEmpty())
            return fail(RuleField::TimeIndex, u"序列数据需要日期，请设置时间序号（或时间起点和时间终点）"_s);
        if (json && context.text && isJson(*context.text)) {
            if (const Result<QList<JsonRow>> rows = readJsonRows(*context.text, rule.jsonPath); !rows)
                return fail(RuleField::JsonPath, rows.error());
        }
    }
    // An index past the cells of the sample row would give every record an empty cell: a value
    // of 0 written over the stored one.
    if (context.text) {
        for (const IndexBox& box : kIndexBoxes) {
            const QString& index = rule.*box.field;
            if (index.isEmpty() || !isNumberText(index))
                continue;
            const IndexCheck check = checkIndexBox(QString::fromUtf16(box.name), index, rule, *context.text);
            if (check.panel == IndexCheck::Panel::Show)
                return fail(box.refused, check.panelMessage);
        }
    }
    return checked;
}

} // namespace korvesta
