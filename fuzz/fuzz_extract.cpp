// The test import on any text with any rule. The input's first twelve lines (ended by LF) are
// the rule as its settings section stores it: list separator, data separator, code, time,
// string and value index, start and end marker, filter, time start and end marker, fixed time.
// Line thirteen picks series data when it starts with "1"; what follows its second character
// is the JSON path. The rest is the source text, as fetched.
#include "FuzzSupport.h"

#include "app/Gbk.h"
#include "app/Ini.h"
#include "extract/Cleaners.h"
#include "extract/Extraction.h"
#include "extract/PatternFilter.h"
#include "extract/Preview.h"
#include "extract/TextNumber.h"
#include "net/Http.h"
#include "rules/ImportRule.h"
#include "tdx/RecordLines.h"

using namespace Qt::StringLiterals;
using namespace korvesta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    QList<QByteArray> parts;
    qsizetype at = 0;
    while (parts.size() < 13) {
        const qsizetype end = input.indexOf('\n', at);
        if (end < 0)
            return 0;
        parts.append(input.mid(at, end - at));
        at = end + 1;
    }
    const auto field = [&parts](int i) { return fromGbk(parts[i]); };

    ImportRule rule;
    rule.source = u"【测试】http://127.0.0.1/"_s;
    rule.listSeparator = unescapeValue(field(0));
    rule.dataSeparator = unescapeValue(field(1));
    rule.dataName = u"数据"_s;
    rule.codeIndex = field(2);
    rule.timeIndex = field(3);
    rule.stringIndex = field(4);
    rule.valueIndex = field(5);
    rule.contentStart = unescapeValue(field(6));
    rule.contentEnd = unescapeValue(field(7));
    rule.filterPattern = field(8);
    rule.timeStart = unescapeValue(field(9));
    rule.timeEnd = unescapeValue(field(10));
    rule.fixedTime = field(11);
    const bool series = parts[12].startsWith('1');
    rule.jsonPath = fromGbk(parts[12].mid(2));
    const bool json = !rule.jsonPath.isEmpty();

    // As a web source is loaded: filtered, then cut at its markers.
    QString text = decodeBody(input.mid(at));
    if (!rule.filterPattern.isEmpty())
        text = applyFilter(text, rule.filterPattern);
    if (!rule.contentStart.isEmpty() && text.contains(rule.contentStart))
        text = cutBetween(text, rule.contentStart, QString());
    if (!rule.contentEnd.isEmpty() && text.contains(rule.contentEnd))
        text = cutBetween(text, QString(), rule.contentEnd);

    const StockLookup lookup = [](const QString& name) {
        return name == u"浦发银行"_s ? u"600000"_s : QString();
    };
    const QDate today(2016, 7, 25);
    const PreviewResult preview = previewFirstRow(rule, text, SampleLabels{}, lookup, today);
    Q_UNUSED(preview);

    // The checks the test import makes before it extracts.
    if (((rule.listSeparator.isEmpty() || rule.dataSeparator.isEmpty()) && !json) || rule.codeIndex.isEmpty())
        return 0;
    rule.codeIndex = numberText(leadingNumber(rule.codeIndex));
    ExtractionOptions options;
    options.series = series;
    options.dataNumber = u"5"_s;
    options.lookup = lookup;
    options.today = today;
    const ExtractionResult result = extractRecords(rule, text, options);
    const QStringList lines = recordLines(result);
    FUZZ_CHECK(lines.size() == result.records.size());
    for (const ExtractedRecord& record : result.records) {
        FUZZ_CHECK(isValidCode(record.code));
        if (series)
            FUZZ_CHECK(isSeriesDate(record.time));
    }
    // Whatever the source holds, a line is one line of its file with its fields where they
    // belong: "code|date,value|" or "market|code|number|text|value".
    for (const QString& line : lines) {
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
        const QStringList fields = line.split(u'|');
        if (series) {
            FUZZ_CHECK(fields.size() == 3 && fields[2].isEmpty() && isValidCode(fields[0]));
            FUZZ_CHECK(fields[1].count(u',') == 1);
        } else {
            FUZZ_CHECK(fields.size() == 5 && fields[0] == marketDigit(fields[1]) && fields[2] == u"5"_s);
        }
    }
    return 0;
}
