/*
 * Explains why an extraction gave no record or only zeros, by repeating its steps on a small
 * sample of rows. diagnoseRecords goes from the text to its rows, their cells, the code, then the
 * date and value. A failure up to the code ends the search, since later steps have nothing to work
 * on; date and value findings can appear together. The sample is held as views into the source
 * text, so that text must stay unchanged during the call.
 */
#include "extract/Diagnosis.h"

#include "extract/Cleaners.h"
#include "extract/TextNumber.h"

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// A fault that first shows after these rows goes unseen, and row numbers in the messages run from
// 0 to 19.
constexpr qsizetype kRowsLooked = 20;

// Every text is read with CR LF line ends, whichever it had.
const QString kLineEnd = u"\r\n"_s;
const QString kLinesAdvice = u"the text has lines: use --list-sep '\\r\\n' (any line end)"_s;

} // namespace

QString quotedText(QStringView text)
{
    QString result;
    for (const QChar c : text) {
        if (c == u'\r')
            result += u"\\r"_s;
        else if (c == u'\n')
            result += u"\\n"_s;
        else if (c == u'\t')
            result += u"\\t"_s;
        else
            result += c;
    }
    // The length is taken after escaping and before the quotes are added: 61 characters become 57
    // and three dots, and each line break counts as two.
    if (result.size() > 60)
        result = result.left(57) + u"..."_s;
    return u'"' + result + u'"';
}

namespace {

bool holdsMarkup(QStringView text)
{
    // Looking from the first '<' is enough, because a '>' after any later one also follows this
    // one. "a > b < c" is not markup.
    const qsizetype open = text.indexOf(u'<');
    return open >= 0 && text.indexOf(u'>', open) > open;
}

QString markupAdvice(bool web)
{
    if (!web)
        return u"the cells hold markup; a local file is never filtered, so save it as text or cut it with --start/--end"_s;
    // The filter's \s+ also removes line ends, so filtered text no longer has lines to split at;
    // that is why the advice goes on to name </tr> as the row separator.
    return u"the cells hold markup: --filter '"_s + QString::fromUtf16(kMarkupFilter)
        + u"' removes every tag but </td> and </tr>, and every blank; then use --list-sep '</tr>' --data-sep '</td>'"_s;
}

struct Row
{
    // Counted from 0 over all sampled rows, including those left out for lack of a data separator,
    // so it matches the row's place in the text.
    qsizetype number;
    QList<QStringView> cells;
};

} // namespace

RecordTally tallyRecords(const QList<ExtractedRecord>& records)
{
    // With no records allZero keeps its initial true, so callers must look at the count to tell
    // "nothing came" from "all zeros".
    RecordTally tally;
    tally.records = records.size();
    for (const ExtractedRecord& record : records)
        tally.allZero = tally.allZero && record.value == 0;
    return tally;
}

RecordDiagnosis diagnoseRecords(const RowRule& rule, const QString& sourceText, const RecordTally& tally,
                                bool series, bool web, const StockLookup& lookup)
{
    if (tally.records > 0 && !tally.allZero)
        return {};
    // String data may carry its text alone.
    if (tally.records > 0 && !series && rule.valueIndex.isEmpty())
        return {};
    RecordDiagnosis result;
    QStringList& lines = result.lines;
    const QString lead = tally.records == 0 ? u"no record: "_s : u"every value is 0: "_s;
    if (sourceText.isEmpty()) {
        lines << lead + (web ? u"the page gave no text (no answer in time, or --start/--end left nothing)"_s
                             : u"the file is empty or could not be read"_s);
        return result;
    }
    // From here on the text is there and the rule makes nothing of it, unless its values are 0.
    result.ruleAtFault = true;
    // The empty separator needs its own test: every text contains the empty string, and the row
    // loop below would never move forward with it.
    if (rule.listSeparator.isEmpty() || !sourceText.contains(rule.listSeparator)) {
        lines << lead + u"the list separator "_s + quotedText(rule.listSeparator) + u" does not occur in the text"_s;
        if (sourceText.contains(kLineEnd))
            lines << kLinesAdvice;
        return result;
    }

    // Only the first rows are cut out: a batch asks this of a large source that gave nothing.
    QList<QStringView> rows;
    qsizetype rowCount = 0; // counted as far as three: one or two rows is all that matters below
    const QStringView text = sourceText;
    for (qsizetype begin = 0;;) {
        const qsizetype end = text.indexOf(rule.listSeparator, begin);
        if (rows.size() < kRowsLooked)
            rows << text.sliced(begin, (end < 0 ? text.size() : end) - begin);
        ++rowCount;
        if (end < 0 || (rows.size() == kRowsLooked && rowCount > 2))
            break;
        begin = end + rule.listSeparator.size();
    }
    // The separator is known to occur, so there are at least two rows here. Exactly two means it
    // occurs once, perhaps only at the very end, and line ends inside the first row hint that the
    // lines are the real rows. This is only a hint, so the checks go on.
    if (rowCount <= 2 && rows.first().contains(kLineEnd))
        lines << lead + u"the text is one row: "_s + kLinesAdvice;

    bool markup = false;
    QList<Row> split;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        markup = markup || holdsMarkup(rows[i]);
        // Extraction skips rows without the data separator too. An empty separator is ruled out
        // first, as it would count as found in every row.
        if (!rule.dataSeparator.isEmpty() && rows[i].contains(rule.dataSeparator))
            split << Row{i, splitCells(rows[i], rule.dataSeparator)};
    }
    if (split.isEmpty()) {
        QString line = lead + u"the data separator "_s + quotedText(rule.dataSeparator) + u" occurs in none of the first "_s
            + QString::number(rows.size()) + u" rows"_s;
        const QStringView sample = rows.size() > 1 ? rows[1] : rows[0];
        QStringList candidates;
        // quotedText's double quotes are taken off and single ones put on, so a tab is listed as
        // '\t', the way an option would be typed.
        for (const QString& candidate : {u","_s, u"\t"_s, u"|"_s, u";"_s, u"</td>"_s, u" "_s}) {
            if (sample.contains(candidate))
                candidates << u"'"_s + quotedText(candidate).mid(1).chopped(1) + u"'"_s;
        }
        if (!candidates.isEmpty())
            line += u"; row "_s + QString::number(rows.size() > 1 ? 1 : 0) + u" holds "_s + candidates.join(u", "_s);
        lines << line;
        if (markup)
            lines << markupAdvice(web);
        return result;
    }

    const double codeAt = leadingNumber(rule.codeIndex);
    qsizetype widest = 0;
    // These point into split, which must not grow or shrink from here on.
    QList<const Row*> coded;
    QStringList rejected; // cleaned code cells, as examples
    for (const Row& row : split) {
        widest = std::max(widest, row.cells.size());
        // An index may have a fraction: 1.5 takes cell 1 of three cells, but none of two, because
        // it is past the last index, 1.
        const std::optional<QStringView> cell = selectCell(row.cells, codeAt);
        if (!cell)
            continue;
        markup = markup || holdsMarkup(*cell);
        // Read as extraction reads it, so both agree on which rows count. A refused cell comes
        // back as its cleaned text: 12345678 stays eight digits, fails isValidCode and serves as
        // an example.
        const QString code = readCodeCell(cell->toString(), lookup).code;
        if (isValidCode(code))
            coded << &row;
        else if (rejected.size() < 2)
            rejected << u"row "_s + QString::number(row.number) + u" gives "_s + quotedText(code);
    }
    if (coded.isEmpty()) {
        // No examples means that no sampled row had a cell at this index; otherwise cells were
        // found but none held a code.
        if (rejected.isEmpty()) {
            lines << lead + u"代码序号 "_s + rule.codeIndex + u" selects no cell: the rows have cells 0 to "_s
                    + QString::number(widest - 1);
        } else {
            lines << lead + u"no valid code in cell "_s + rule.codeIndex + u" (six digits, or a name listed in stock.dat): "_s
                    + rejected.join(u", "_s) + u" (cells count from 0)"_s;
        }
        if (markup)
            lines << markupAdvice(web);
        return result;
    }

    if (series && tally.records == 0) {
        // One marker is enough, and markers win over a time index, as they do in takeCells.
        const bool markers = !rule.timeStart.isEmpty() || !rule.timeEnd.isEmpty();
        if (rule.timeIndex.isEmpty() && !markers) {
            lines << lead + u"series data needs a date: set --time N (or --time-start and --time-end)"_s;
        } else if (markers) {
            lines << lead + u"no date between --time-start and --time-end: the text there gives "_s
                    + quotedText(normalizeCellTime(cleanWebCell(cutBetween(sourceText, rule.timeStart, rule.timeEnd))));
        } else {
            const std::optional<QStringView> cell = selectCell(coded.first()->cells, leadingNumber(rule.timeIndex));
            lines << lead + u"no date in cell "_s + rule.timeIndex + u": row "_s + QString::number(coded.first()->number)
                    + u" gives "_s + (cell ? quotedText(normalizeCellTime(cleanWebCell(cell->toString()))) : u"no cell"_s)
                    + u" (cells count from 0)"_s;
        }
    }

    // This also holds when there is no record, so a series can get a value line after its date
    // line.
    if (tally.allZero) {
        if (rule.valueIndex.isEmpty()) {
            lines << lead + u"no 数值序号 is set (--value N)"_s;
        } else {
            const Row& row = *coded.first();
            const std::optional<QStringView> cell = selectCell(row.cells, leadingNumber(rule.valueIndex));
            // A missing cell leaves ruleAtFault true; only a cell that was found can clear it
            // below.
            if (!cell) {
                lines << lead + u"数值序号 "_s + rule.valueIndex + u" selects no cell of row "_s
                        + QString::number(row.number) + u", which has cells 0 to "_s
                        + QString::number(row.cells.size() - 1);
            } else {
                QString line = lead + u"cell "_s + rule.valueIndex + u" of row "_s + QString::number(row.number) + u" is "_s
                    + quotedText(*cell) + u", which cleans to "_s + quotedText(cleanWebNumber(cell->toString()).number);
                // Nothing stands before the cut in such a cell: "<b>5</b>" cleans to an empty
                // text, not to 5.
                if (cell->trimmed().startsWith(u'<'))
                    line += u" (a number cell is cut at its first '<')"_s;
                lines << line;
                // a cell that holds 0 is data, not a fault of the rule
                result.ruleAtFault = tally.records == 0 || !isNumberText(cleanWebNumber(cell->toString()).number);
                markup = markup || holdsMarkup(*cell);
            }
        }
    }
    // Rows dropped beside the ones that gave a record often share the cause of the zeros.
    if (!rejected.isEmpty())
        lines << u"rows without a valid code: "_s + rejected.join(u", "_s);
    if (markup)
        lines << markupAdvice(web);
    return result;
}

} // namespace korvesta
