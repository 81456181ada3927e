/*
 * Turns the results of an import into what the command prints: a summary line per source, a line
 * of totals, the change lines of a dry run and one JSON object. Text and JSON totals go through
 * the same Counts accumulator, so both forms add up the sources alike. Nothing is printed or
 * written here; the callers get strings and objects back. Source entries pass through
 * maskPasswords on their way into a summary line or the JSON.
 */
#include "ImportReport.h"

#include "JsonOutput.h"

#include "net/PasswordMask.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// Running sums over sources. A fresh instance starts at zero, so it serves one source in
// sourceSummaryLine as well as a whole run in totalsLine and importResultJson.
struct Counts
{
    qsizetype added = 0;
    qsizetype replaced = 0;
    qsizetype unchanged = 0;
    qsizetype rejected = 0;
    qsizetype unknownCodes = 0;
    qsizetype warnings = 0;
    qsizetype failed = 0; // sources

    // A failed source still adds its other counts. Two sources with 2 and 3 added, the second one
    // failed, give added 5 and failed 1.
    void add(const SourceResult& source)
    {
        failed += source.failed() ? 1 : 0;
        added += source.added();
        replaced += source.replaced();
        unchanged += source.unchanged();
        rejected += source.rejected();
        unknownCodes += source.unknownCodes;
        warnings += source.allWarnings().size();
    }
    // The failed count is left to the callers, since a source tells it as a state and a run as a
    // number. A dry run with 2 added, 5 unchanged and the rest zero reads "2 to add, 0 to replace,
    // 5 unchanged, 0 rejected, 0 dropped for an unknown code".
    QString text(bool dryRun) const
    {
        return QString::number(added) + (dryRun ? u" to add, "_s : u" added, "_s) + QString::number(replaced) +
            (dryRun ? u" to replace, "_s : u" replaced, "_s) + QString::number(unchanged) + u" unchanged, "_s +
            QString::number(rejected) + u" rejected, "_s + QString::number(unknownCodes) +
            u" dropped for an unknown code"_s +
            // only when there are, so that a run without warnings reads as it always did
            (warnings == 0 ? QString() : u", "_s + QString::number(warnings) + (warnings == 1 ? u" warning"_s : u" warnings"_s));
    }
};

// These words are the values of "state" in the JSON, so a script may compare against them. The
// switch has no default, which lets a compiler warn about a new State without a word; the empty
// return covers a value outside the enum.
QString stateName(SourceResult::State state)
{
    switch (state) {
    case SourceResult::State::Imported:
        return u"imported"_s;
    case SourceResult::State::Failed:
        return u"failed"_s;
    case SourceResult::State::Missing:
        return u"missing"_s;
    case SourceResult::State::Cancelled:
        return u"cancelled"_s;
    }
    return {};
}

QJsonArray pathsJson(const QStringList& paths)
{
    QJsonArray array;
    for (const QString& path : paths)
        array.append(QDir::toNativeSeparators(path));
    return array;
}

} // namespace

QString sourceSummaryLine(const SourceResult& source, bool dryRun)
{
    const QString head = (dryRun ? u"dry run "_s : u"summary "_s) + maskPasswords(source.entry) + u": "_s;
    // The state alone is reported here; counts after it would read like an import that ran.
    if (source.state == SourceResult::State::Missing)
        return head + u"missing"_s;
    Counts counts;
    counts.add(source);
    // Cancelled is tested first, so a cancelled source for which failed() also holds ends in ";
    // cancelled". The counts stay in front of either ending.
    return head + counts.text(dryRun) +
        (source.state == SourceResult::State::Cancelled ? u"; cancelled"_s
         : source.failed()                             ? u"; failed"_s
                                                       : QString());
}

QString totalsLine(const QList<SourceResult>& sources, bool dryRun)
{
    Counts counts;
    for (const SourceResult& source : sources)
        counts.add(source);
    // The number of sources is the size of the list, failed and missing ones included: three
    // sources of which one failed give "3 sources, 1 failed: " and then the counts.
    return (dryRun ? u"dry run, nothing written: "_s : u"total: "_s) + QString::number(sources.size()) +
        (sources.size() == 1 ? u" source, "_s : u" sources, "_s) + QString::number(counts.failed) + u" failed: "_s +
        counts.text(dryRun);
}

QStringList dryRunChangeLines(const SourceResult& source)
{
    QStringList lines;
    // looked up in a set: a history import into an empty data number creates a file per stock
    const ImportSummary& import = source.import;
    const QSet<QString> created(import.filesCreated.cbegin(), import.filesCreated.cend());
    // The loop runs over filesWritten, so a path that is in filesCreated alone gets no line;
    // filesCreated just picks the verb.
    for (const QString& path : import.filesWritten)
        lines << (created.contains(path) ? u"would create "_s : u"would change "_s) +
                QDir::toNativeSeparators(path);
    // string data has one file
    const QString file = QDir::toNativeSeparators(import.filesWritten.value(0));
    // value(0) above gives an empty string when no file was written, so an empty list needs no
    // check of its own. Replaced lines come before added ones, after the lines about files.
    for (const auto& [older, line] : import.linesReplaced)
        lines << u"would replace in "_s + file + u": "_s + older + u" by "_s + line;
    for (const QString& line : import.linesAdded)
        lines << u"would add to "_s + file + u": "_s + line;
    return lines;
}

// ok and cancelled are taken from the caller as they are and not worked out from the sources.
QJsonObject importResultJson(const QList<SourceResult>& sources, bool ok, bool dryRun, bool cancelled)
{
    QJsonArray array;
    Counts counts;
    for (const SourceResult& source : sources) {
        counts.add(source);
        // A local list, so the masking below can change the texts in place while the source stays
        // as it was.
        QStringList warnings = source.allWarnings();
        for (QString& warning : warnings)
            warning = maskPasswords(warning);
        array.append(QJsonObject{{u"entry"_s, maskPasswords(source.entry)},
                                 {u"state"_s, stateName(source.state)},
                                 {u"added"_s, qint64(source.added())},
                                 {u"replaced"_s, qint64(source.replaced())},
                                 {u"unchanged"_s, qint64(source.unchanged())},
                                 {u"rejected"_s, qint64(source.rejected())},
                                 {u"unknownCodes"_s, qint64(source.unknownCodes)},
                                 {u"filesWritten"_s, pathsJson(source.import.filesWritten)},
                                 {u"filesCreated"_s, pathsJson(source.import.filesCreated)},
                                 {u"failures"_s, stringsJson(source.failures())},
                                 {u"warnings"_s, stringsJson(warnings)}});
    }
    // The casts to qint64 choose the 64-bit integer form of QJsonValue also on platforms where
    // qsizetype is narrower.
    return {{u"ok"_s, ok},
            {u"dryRun"_s, dryRun},
            {u"cancelled"_s, cancelled},
            {u"sources"_s, array},
            {u"totals"_s, QJsonObject{{u"sources"_s, qint64(sources.size())},
                                      {u"failed"_s, qint64(counts.failed)},
                                      {u"added"_s, qint64(counts.added)},
                                      {u"replaced"_s, qint64(counts.replaced)},
                                      {u"unchanged"_s, qint64(counts.unchanged)},
                                      {u"rejected"_s, qint64(counts.rejected)},
                                      {u"unknownCodes"_s, qint64(counts.unknownCodes)}}}};
}

} // namespace korvesta::cli
