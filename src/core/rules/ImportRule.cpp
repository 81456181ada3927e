#include "rules/ImportRule.h"

using namespace Qt::StringLiterals;

namespace korvesta {

const std::array<RuleKey, 12>& ruleKeys()
{
    static const std::array<RuleKey, 12> keys{{
        {u"列表分隔符", &ImportRule::listSeparator, true},
        {u"数据分隔符", &ImportRule::dataSeparator, true},
        {u"数据号", &ImportRule::dataName, false},
        {u"代码序号", &ImportRule::codeIndex, false},
        {u"时间序号", &ImportRule::timeIndex, false},
        {u"字符串序号", &ImportRule::stringIndex, false},
        {u"数值序号", &ImportRule::valueIndex, false},
        {u"起点", &ImportRule::contentStart, true},
        {u"终点", &ImportRule::contentEnd, true},
        {u"过滤字符", &ImportRule::filterPattern, true},
        {u"时间起点", &ImportRule::timeStart, true},
        {u"时间终点", &ImportRule::timeEnd, true},
    }};
    return keys;
}

const std::array<RuleKey, 3>& optionalRuleKeys()
{
    static const std::array<RuleKey, 3> keys{{
        {u"请求头", &ImportRule::requestHeaders, true},
        {u"JSON路径", &ImportRule::jsonPath, false},
        {u"文件编码", &ImportRule::fileEncoding, false},
    }};
    return keys;
}

} // namespace korvesta
