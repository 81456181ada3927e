#include "ImportJob.h"

#include "RuleCheck.h"

#include "app/AppFolder.h"
#include "app/Files.h"
#include "app/Ini.h"
#include "app/SourceEncoding.h"
#include "extract/Cleaners.h"
#include "extract/Diagnosis.h"
#include "extract/PatternFilter.h"
#include "extract/StockList.h"
#include "extract/TradingDay.h"
#include "net/Http.h"
#include "rules/SourceList.h"
#include "tdx/CodeTables.h"
#include "tdx/FolderLock.h"
#include "tdx/RestorePoint.h"
#include "tdx/TdxWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// Lines go out in blocks: a history import reports millions, and one signal per line would
// cost more than the import. A block of lines made together goes out as it is.
constexpr qsizetype kLinesPerBatch = 512;

// The encoding a local source file is read in; a value the rule key cannot have is said, and read as GBK.
SourceEncoding fileEncoding(const ImportRule& rule, const TaskSink& report)
{
    const std::optional<SourceEncoding> encoding = parseSourceEncoding(rule.fileEncoding);
    if (!encoding)
        report.say(TaskKind::Warning, u"文件编码无效 "_s + rule.fileEncoding + u"，按 GBK 读取 "_s + rule.source);
    return encoding.value_or(SourceEncoding::Gbk);
}

} // namespace

QString secondsText(qint64 ms)
{
    QString text = QString::number(double(ms) / 1000.0, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString loadSourceText(const ImportRule& rule, const SourceEnvironment& environment, const TaskSink& report,
                       const CancelFlag* cancel, QStringList* warnings)
{
    const QString& entry = rule.source;
    QString text;
    if (!SourceEntry::isWeb(entry)) {
        const Result<QString> read =
            readSourceFile(resolveInAppFolder(environment.appFolder, entry), fileEncoding(rule, report));
        // a file not read whole is no text at all: a part of it would import as if it were all
        if (!read)
            report.say(TaskKind::Warning, read.error());
        text = read.valueOr(QString());
    } else {
        // Placeholders are filled before the address is taken out, from one reading of the clock.
        const QDateTime now = environment.clock();
        QString filled = fillTimePlaceholders(entry, now);
        if (filled.contains(u"【交易日"_s)) {
            const QSet<QDate> closedDays = environment.closedDays
                                               ? *environment.closedDays
                                               : readClosedDays(IniDocument::load(environment.settingsPath)
                                                                    .valueOr({})
                                                                    .entries(u"休市日"_s));
            filled = fillTradingDayPlaceholders(filled, now, closedDays);
        }
        const Result<HttpHeaders> headers = parseRequestHeaders(rule.requestHeaders);
        if (!headers) {
            // the line names the header line, never its value: it may be a cookie
            report.say(TaskKind::Warning, headers.error() + u' ' + entry);
        } else if (SourceEntry::hasNote(filled)) {
            const Result<QString> fetched =
                environment.fetch(SourceEntry::address(filled), kHttpLimitMs, *headers, cancel);
            // the cause, not only the separator hint that follows an empty text; a cancelled
            // fetch is said by the batch
            if (!fetched && !(cancel && cancel->load()))
                report.say(TaskKind::Failed, fetched.error());
            text = fetched.valueOr(QString());
            bool limitHit = false;
            if (!rule.filterPattern.isEmpty())
                text = applyFilter(text, rule.filterPattern, &limitHit);
            if (limitHit)
                report.say(TaskKind::Warning,
                           u"过滤字符 "_s + rule.filterPattern + u" 匹配过于复杂，超出上限，文本未过滤 "_s + entry);
            // Rows end at any line end, as a file's do; the filter still sees the page as sent.
            text = withCrLfBreaks(text);
        }
    }
    // A marker the text lacks cuts nothing; said, since the whole text is then taken.
    const auto missing = [&](const QString& which, const QString& marker, const QString& option) {
        if (warnings && !text.isEmpty())
            warnings->append(u"the "_s + which + u" marker "_s + quotedText(marker) +
                             u" does not occur in the text, so nothing is cut there ("_s + option + u')');
    };
    if (const QString& start = rule.contentStart; !start.isEmpty()) {
        if (text.contains(start))
            text = cutBetween(text, start, QString());
        else
            missing(u"start"_s, start, u"--start"_s);
    }
    if (const QString& end = rule.contentEnd; !end.isEmpty()) {
        if (text.contains(end))
            text = cutBetween(text, QString(), end);
        else
            missing(u"end"_s, end, u"--end"_s);
    }
    return text;
}

SourceResult missingSource(const QString& entry, TaskBlock* line)
{
    SourceResult missing;
    missing.entry = entry;
    missing.state = SourceResult::State::Missing;
    const TaskBlock told(TaskKind::Failed, u"文件不存在 "_s + entry);
    missing.lines.add(told);
    if (line)
        *line = told;
    return missing;
}

TaskBlock dataErrorLines(const ExtractionResult& extraction, const QString& entry)
{
    TaskBlock lines;
    for (const QString& refused : extraction.dataErrors)
        lines.add(TaskKind::Rejected, u"数据错误 "_s + refused + u' ' + entry);
    return lines;
}

bool ImportJobResult::ok() const
{
    if (cancelled || !started)
        return false;
    for (const SourceResult& source : sources) {
        if (source.failed() || source.rejected() > 0)
            return false;
    }
    return true;
}

QString failedSourcesText(qsizetype failed)
{
    return failed == 0 ? QString() : u"（"_s + QString::number(failed) + u" 个失败）"_s;
}

qsizetype ImportJobResult::failedSources() const
{
    return std::count_if(sources.cbegin(), sources.cend(),
                         [](const SourceResult& source) { return source.failed(); });
}

ImportJob::ImportJob(ImportJobParams params, QObject* parent) : QObject(parent), m_params(std::move(params))
{
    // the sources are read against the folder the batch keeps its files in
    m_params.environment.appFolder = m_params.appFolder;
}

QString ImportJob::localSourcePath(const QString& entry) const
{
    return resolveInAppFolder(m_params.appFolder, entry);
}

void ImportJob::report(TaskBlock&& lines)
{
    // Each line is counted once, where it is told: the result's counts and failures are these.
    if (m_tally)
        m_tally->add(lines);
    tell(std::move(lines));
}

void ImportJob::tell(TaskBlock&& lines)
{
    if (lines.size() >= kLinesPerBatch) {
        flushLines();
        emit taskLines(lines);
        return;
    }
    m_pending.append(lines);
    if (m_pending.size() >= kLinesPerBatch)
        flushLines();
}

void ImportJob::flushLines()
{
    if (m_pending.isEmpty())
        return;
    emit taskLines(std::exchange(m_pending, TaskBlock()));
}

ImportJobResult ImportJob::run()
{
    ImportJobResult result;
    m_tally = &result.lines;
    const bool dryRun = m_params.dryRun;
    QElapsedTimer elapsed;
    elapsed.start();

    // Held to the end: a second run waits, and never writes between our reads and our writes.
    FolderLock lock(m_params.tdxFolder);
    result.started = m_params.rulesRead;
    if (result.started && !dryRun) {
        result.started = lock.acquire(
            m_params.lockWaitMs,
            [this](const QString& message) {
                report(TaskKind::Warning, message);
                flushLines();
            },
            &m_cancel);
    }
    if (!result.started) {
        report(TaskKind::Failed, result.started.error());
        result.elapsedMs = elapsed.elapsed();
        flushLines();
        emit finished(result);
        return result;
    }
    // Read once the folder is ours: no one writes the catalogue between this and our writes.
    m_catalogue = usableCatalogue(catalogueFilePath(m_params.tdxFolder));
    // Only a run that will write closes TongDaXin's data manager: one that found the folder
    // taken would leave it closed, and TongDaXin is told to reload only at the end.
    if (m_params.windows && !dryRun)
        closeDataManager(*m_params.windows);

    // The backup tree will hold the state before this batch only, once it changes something.
    BatchState batch;
    StockCodeMap stocks = stockCodeMap(m_params.appFolder, m_params.tdxFolder);

    int ticked = 0;
    for (const JobSource& source : std::as_const(m_params.sources))
        ticked += source.ticked ? 1 : 0;

    if (m_params.sources.isEmpty()) {
        emit informed(u"请至少选中一个文件的导入"_s);
    } else {
        for (int i = 0; i < m_params.sources.size(); ++i) {
            if (m_cancel.load()) {
                result.cancelled = true;
                break;
            }
            const JobSource& source = m_params.sources.at(i);
            if (!source.ticked)
                continue;
            SourceResult done;
            emit sourceStarted(i, result.counted, ticked);
            if (SourceEntry::isWeb(source.entry) || fileExists(localSourcePath(source.entry))) {
                done = runSource(i, batch, stocks, result.counted, ticked);
            } else {
                TaskBlock line;
                done = missingSource(source.entry, &line);
                tell(std::move(line)); // counted in the source's result already
            }
            result.sources.append(done);
            // The next source may wait long for its page: this one's lines are shown meanwhile.
            flushLines();
            emit sourceDone(done);
            if (done.state == SourceResult::State::Cancelled) {
                result.cancelled = true;
                break;
            }
            ++result.counted;
            emit progress(i, 0, 0, result.counted, ticked);
        }
        if (result.counted == 0 && !result.cancelled)
            emit informed(u"请至少选中一个文件的导入"_s);
    }
    if (result.cancelled) {
        report(TaskKind::Note, u"导入已取消：已完成的文件保留，其余 "_s + QString::number(ticked - result.counted) +
                                   u" 个文件未导入"_s);
    } else if (!dryRun) {
        // A batch that lost sources does not read as one that imported them all.
        report(TaskKind::Note, u"所有文件导入完成"_s + failedSourcesText(result.failedSources()) + u"，共计对 "_s +
                                   QString::number(result.counted) + u" 个文件执行导入,共计耗时 "_s +
                                   secondsText(elapsed.elapsed()) + u" 秒"_s);
    }
    // a batch that changed nothing leaves the restore point it found
    batch.restorePoint.finish();
    flushLines();
    if (m_params.windows && !dryRun)
        notifyTdx(*m_params.windows);
    result.elapsedMs = elapsed.elapsed();
    emit finished(result);
    return result;
}

SourceResult ImportJob::runSource(int index, BatchState& batch, StockCodeMap& stocks, int sourcesDone,
                                  int sourcesTotal)
{
    const JobSource& source = m_params.sources.at(index);
    const QString& entry = source.entry;
    SourceResult result;
    result.entry = entry;
    TaskTally* const batchTally = std::exchange(m_tally, &result.lines);
    const auto restoreTally = qScopeGuard([&] { m_tally = batchTally; });
    const TaskSink say = [this](TaskBlock&& lines) { report(std::move(lines)); };
    const auto failure = [&](const QString& line) { say.say(TaskKind::Failed, line); };

    ImportRule rule = source.rule;
    rule.source = entry;

    // The rule names its data number; a name the catalogue lacks has nowhere to go.
    const Result<DataNumber> found = findDataNumber(m_catalogue.valueOr({}), rule.dataName);
    const DataNumber* number = found ? &*found : nullptr;

    RuleCheckContext context;
    context.appFolder = m_params.appFolder;
    Result<CheckedRule, RuleField> checked = checkRule(rule, context);

    // A large series file is taken a piece at a time when its rows alone make its records: no
    // JSON, nothing cut from the whole text. Smaller ones are read whole, as everything else.
    const bool json = !rule.jsonPath.isEmpty();
    const bool inPieces = checked && number && !number->isString() && !SourceEntry::isWeb(entry) && !json &&
                          rule.contentStart.isEmpty() && rule.contentEnd.isEmpty() && rule.timeStart.isEmpty() &&
                          rule.timeEnd.isEmpty() && QFileInfo(localSourcePath(entry)).size() > m_params.sourcePieceBytes;
    // A page that did not come is that source's one line: its address and why, no advice on a
    // rule that never saw it.
    SourceEnvironment environment = m_params.environment;
    QString fetchFailure;
    environment.fetch = [&fetchFailure, fetch = m_params.environment.fetch](
                            const QString& address, int limitMs, const HttpHeaders& headers,
                            const CancelFlag* cancel) {
        Result<QString> fetched = fetch(address, limitMs, headers, cancel);
        if (!fetched)
            fetchFailure = fetched.error();
        return fetched;
    };
    const QString text =
        inPieces ? QString() : loadSourceText(rule, environment, say, &m_cancel, &result.warnings);
    const SourceEncoding encoding = inPieces ? fileEncoding(rule, say) : SourceEncoding::Gbk;
    if (m_cancel.load()) {
        result.state = SourceResult::State::Cancelled;
        return result;
    }
    if (!fetchFailure.isEmpty()) {
        result.state = SourceResult::State::Failed; // its line, told already, is the failure
        return result;
    }
    if (checked) {
        // the first piece of a file read in pieces holds its sample row
        QString sample;
        if (inPieces)
            SourceFileReader(localSourcePath(entry), encoding, m_params.sourcePieceBytes).next(sample);
        context.text = inPieces ? &sample : &text;
        checked = checkRule(rule, context);
    }
    const QString refusal = checked ? QString() : checked.error();
    if (checked)
        rule = checked->rule;

    ExtractionOptions options;
    options.series = number && !number->isString();
    if (number)
        options.dataNumber = QString::number(number->number);
    options.lookup = [&stocks](const QString& name) { return stocks.lookup(name); };
    options.today = m_params.environment.clock ? m_params.environment.clock().date() : QDate::currentDate();
    ExtractionResult extraction;
    if (!refusal.isEmpty()) {
        emit informed(refusal);
    } else if (!inPieces) {
        extraction = extractRecords(rule, text, options);
        result.unknownCodes = extraction.unknownCodes;
        const RecordTally tally = tallyRecords(extraction.records);
        if (number && extraction.error.isEmpty()) {
            const RecordDiagnosis diagnosis =
                diagnoseRecords(rule, text, tally, options.series, SourceEntry::isWeb(entry), options.lookup);
            result.warnings += diagnosis.lines;
            result.ruleAtFault = diagnosis.ruleAtFault;
        }
        if (!extraction.error.isEmpty())
            failure(u"数据错误 "_s + extraction.error + u' ' + entry);
        say.add(dataErrorLines(extraction, entry));
    }

    emit sourceWriting(index);
    if (!number) {
        // Without a data number there is nowhere to write.
        addFailureBlock(say, entry);
        if (!m_catalogue)
            failure(m_catalogue.error()); // a damaged catalogue is named, not only its effect
        else if (!m_catalogue->isEmpty())
            failure(found.error());
        result.state = SourceResult::State::Failed;
    } else if (!refusal.isEmpty()) {
        // Told once, with the hints of an import that found nothing: there is nothing to import.
        addFailureBlock(say, entry);
        result.state = SourceResult::State::Failed;
    } else {
        ImportTarget target;
        target.tdxFolder = toQtPath(m_params.tdxFolder);
        target.appFolder = m_params.appFolder;
        target.dataNumber = number->number;
        target.dataNumberText = QString::number(number->number);
        target.source = entry;
        target.cancel = &m_cancel;
        target.dryRun = m_params.dryRun;
        for (int later = index + 1; target.dryRun && later < m_params.sources.size(); ++later) {
            const JobSource& next = m_params.sources.at(later);
            if (next.ticked && next.rule.dataName == rule.dataName)
                target.keepPendingSeries = true;
        }
        // A signal per thousandth, not per record: a history import of millions of records would
        // flood a queued receiver.
        const ProgressSink recordProgress = [&, shown = qint64(-1)](qsizetype done, qsizetype total) mutable {
            const qint64 step = total > 0 ? qint64(done) * 1000 / total : 0;
            if (step != std::exchange(shown, step))
                emit progress(index, done, total, sourcesDone, sourcesTotal);
        };
        const ImportSummary summary =
            inPieces             ? importInPieces(index, rule, encoding, options, target, batch, result, sourcesDone,
                                                  sourcesTotal)
            : number->isString() ? runStringImport(extraction.records, target, say, &batch)
                                 : runSeriesImport(extraction.records, target, batch, say, recordProgress);
        // a source read in pieces and stopped on the way took nothing of the import
        if (result.state != SourceResult::State::Cancelled) {
            result.import = summary;
            result.state = summary.cancelled ? SourceResult::State::Cancelled
                           : summary.success ? SourceResult::State::Imported
                                             : SourceResult::State::Failed;
        }
    }
    emit sourceWritten(index);
    return result;
}

ImportSummary ImportJob::importInPieces(int index, const ImportRule& rule, SourceEncoding encoding,
                                        const ExtractionOptions& options, const ImportTarget& target,
                                        BatchState& batch, SourceResult& result, int sourcesDone, int sourcesTotal)
{
    const QString& entry = rule.source;
    SourceFileReader reader(localSourcePath(entry), encoding, m_params.sourcePieceBytes);
    RecordExtractor extractor(rule, options);
    RecordTally tally;
    bool ended = false;
    bool cancelled = false;
    qint64 shown = -1;
    const RecordFeed feed = [&](QList<ExtractedRecord>& into) -> Result<bool> {
        extractor.recycle(into);
        while (into.isEmpty() && !reader.atEnd()) {
            if (m_cancel.load()) {
                cancelled = true;
                return false;
            }
            QString piece;
            if (!reader.next(piece) && !reader.error().isEmpty())
                return fail(reader.error());
            into = extractor.add(piece, reader.atEnd());
            // a signal per thousandth of the file read
            const qint64 total = reader.size();
            const qint64 step = total > 0 ? reader.bytesRead() * 1000 / total : 0;
            if (step != std::exchange(shown, step))
                emit progress(index, reader.bytesRead(), total, sourcesDone, sourcesTotal);
        }
        const RecordTally more = tallyRecords(into);
        tally.records += more.records;
        tally.allZero = tally.allZero && more.allZero;
        if (!into.isEmpty() || std::exchange(ended, true))
            return !into.isEmpty();
        // The import says nothing before its records are all in: the refused rows come first.
        const ExtractionResult extraction = extractor.finish();
        result.unknownCodes = extraction.unknownCodes;
        report(dataErrorLines(extraction, entry));
        return false;
    };
    // A batch stopped while the file is read says so, as one stopped before the file was read.
    const ImportSummary summary = runSeriesImport(feed, target, batch, [&](TaskBlock&& lines) {
        if (!cancelled)
            report(std::move(lines));
    });
    if (cancelled) {
        result.state = SourceResult::State::Cancelled;
        return {};
    }
    // The text is needed again only to say why there was no record, or no value but 0.
    if (tally.records == 0 || tally.allZero) {
        const QString text = loadSourceText(rule, m_params.environment, TaskSink());
        const RecordDiagnosis diagnosis = diagnoseRecords(rule, text, tally, true, false, options.lookup);
        result.warnings = diagnosis.lines;
        result.ruleAtFault = diagnosis.ruleAtFault;
    }
    return summary;
}

} // namespace korvesta
