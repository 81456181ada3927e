#include "Workbench.h"

#include "app/Files.h"
#include "app/Ini.h"
#include "app/SourceEncoding.h"
#include "app/StockCodes.h"
#include "extract/Cleaners.h"
#include "extract/PatternFilter.h"
#include "extract/TextNumber.h"
#include "extract/TradingDay.h"
#include "net/Http.h"
#include "rules/RuleFile.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"
#include "rules/WebDialog.h"
#include "tdx/FolderLock.h"
#include "tdx/RecordLines.h"
#include "tdx/RestorePoint.h"
#include "tdx/StringData.h"
#include "tdx/TdxWindows.h"

#include <QDir>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kCaptionPrefix = u"Vantrel自定义数据导入-"_s;
const QString kTestResultTitle = u"序号测试结果"_s;
const QString kCrLf = u"\r\n"_s;

QString versionText()
{
    return QString::number(KORVESTA_VERSION_MAJOR) + u'.' + QString::number(KORVESTA_VERSION_MINOR) + u".0."_s
        + QString::number(KORVESTA_VERSION_PATCH);
}

// Rounds halves to the even neighbour, as the number input box is read.
double roundHalfEven(double value)
{
    return std::nearbyint(value);
}

} // namespace

QString Workbench::indexBoxName(IndexBox box)
{
    switch (box) {
    case IndexBox::Code:
        return u"代码序号"_s;
    case IndexBox::Time:
        return u"时间序号"_s;
    case IndexBox::String:
        return u"字符串序号"_s;
    case IndexBox::Value:
        return u"数值序号"_s;
    }
    return {};
}

Workbench::Workbench(const QString& appFolder, Prompter& prompter, QObject* parent)
    : QObject(parent), m_appFolder(makeAppFolder(appFolder)), m_prompter(&prompter), m_clock(systemClock()),
      m_fetch([](const QString& address, int limitMs, const HttpHeaders& headers,
                 const CancelFlag* cancel) -> Result<QString> {
          const HttpResult result = httpFetch(address, headers, limitMs, kHttpMaxBody, cancel);
          if (!result.ok)
              return fail(fetchFailureLine(address, result));
          return decodeBody(result.body, result.contentType);
      }),
      m_systemWindows(makeSystemTdxWindows()), m_sources(m_appFolder, prompter, this),
      m_catalogue(this)
{
    m_windows = m_systemWindows.get();
    m_testResult = kTestResultTitle + kCrLf;
    m_listSepStatus = {u"请设置列表分隔符 一般为一个换行符（回车）"_s, false};
    m_dataSepStatus = {u"请设置数据分隔符，一般为|或一个空格"_s, false};
    // The sample labels start with their captions; a preview keeps a label whose box is empty.
    m_labels = {u"代码序号"_s, u"时间序号"_s, u"字符串序号"_s, u"数值序号"_s};
    m_webAddress = QString::fromUtf16(kAddressPrefix);
}

Workbench::~Workbench() = default;

void Workbench::setPrompter(Prompter& prompter)
{
    m_prompter = &prompter;
    m_sources.setPrompter(prompter);
}

void Workbench::setFetcher(Fetcher fetch)
{
    m_fetch = [fetch = std::move(fetch)](const QString& address, int limitMs, const HttpHeaders&,
                                         const CancelFlag*) -> Result<QString> { return fetch(address, limitMs); };
}

void Workbench::setFetcher(WebFetcher fetch)
{
    m_fetch = [fetch = std::move(fetch)](const QString& address, int limitMs, const HttpHeaders& headers,
                                         const CancelFlag*) -> Result<QString> { return fetch(address, limitMs, headers); };
}

QStringList Workbench::records() const
{
    return recordLines(m_extraction);
}

QString Workbench::settingsPath() const
{
    return settingsFilePath(m_appFolder);
}

QStringList Workbench::taskLines() const
{
    QStringList lines(m_tasks.crbegin(), m_tasks.crend());
    return lines;
}

void Workbench::addTask(const QString& line)
{
    m_tasks.append(line);
    emit taskLinesAdded({line});
}

void Workbench::setCaption(const QString& caption)
{
    m_caption = caption;
    emit captionChanged(caption);
}

void Workbench::setShownText(const QString& text)
{
    m_shownText = text;
    emit textChanged();
}

bool Workbench::makeFolders(const QString& path)
{
    const Status made = korvesta::makeFolders(path);
    if (!made)
        addTask(made.error());
    return made.ok();
}

// ----- start-up

void Workbench::startUp(const std::optional<QString>& tdxFolderOverride)
{
    setCaption(kCaptionPrefix + versionText());

    const IniDocument settings = IniDocument::load(settingsPath()).valueOr({});
    const double presetNumber = leadingNumber(settings.value(u"设置"_s, u"数据号"_s));
    m_catalogue.setNumberText(presetNumber == 0 ? u"99"_s : numberText(presetNumber));
    m_rule.source = settings.value(u"设置"_s, u"文件名"_s);
    QString folder = settings.value(u"通达信目录"_s, u"目录"_s);
    if (tdxFolderOverride)
        folder = *tdxFolderOverride;
    m_tdxFolder = folder.isEmpty() ? QDir::toNativeSeparators(m_appFolder) : folder;
    emit ruleChanged();

    m_sources.load();

    loadCatalogue();
}

void Workbench::firstSelection()
{
    if (!m_sources.entries().isEmpty()) {
        clickEntry(0);
    } else {
        // Nothing to select: the preset source stays, only the shown results are reset.
        m_testResult = kTestResultTitle;
        setShownText(QString());
        emit labelsChanged();
    }
    testImport();
}

Result<StockListRefresh, StockListFailure> Workbench::refreshStockList(bool force)
{
    const QString server = readIni(settingsPath(), u"设置"_s, u"stockListServer"_s);
    const Fetcher fetch = [this](const QString& address, int limitMs) { return m_fetch(address, limitMs, {}, nullptr).valueOr({}); };
    return korvesta::refreshStockList(m_appFolder, server, m_clock().date(), fetch, force);
}

// ----- rule fields and their change handling

QString& Workbench::indexField(IndexBox box)
{
    switch (box) {
    case IndexBox::Code:
        return m_rule.codeIndex;
    case IndexBox::Time:
        return m_rule.timeIndex;
    case IndexBox::String:
        return m_rule.stringIndex;
    case IndexBox::Value:
        break;
    }
    return m_rule.valueIndex;
}

QString Workbench::index(IndexBox box) const
{
    return const_cast<Workbench*>(this)->indexField(box);
}

void Workbench::setTdxFolder(const QString& folder)
{
    m_tdxFolder = folder;
    emit ruleChanged();
}

void Workbench::setSource(const QString& entry)
{
    m_rule.source = entry;
    emit ruleChanged();
}

void Workbench::setListSeparator(const QString& text)
{
    if (text == m_rule.listSeparator)
        return;
    m_rule.listSeparator = text;
    emit ruleChanged();
    onListSeparatorChanged();
}

void Workbench::setDataSeparator(const QString& text)
{
    if (text == m_rule.dataSeparator)
        return;
    m_rule.dataSeparator = text;
    emit ruleChanged();
    onDataSeparatorChanged();
}

void Workbench::listSeparatorKeyReleased()
{
    if (m_rule.listSeparator.isEmpty())
        setListSeparator(kCrLf);
    onListSeparatorChanged();
}

void Workbench::dataSeparatorKeyReleased()
{
    if (m_rule.dataSeparator.isEmpty())
        setDataSeparator(u"|"_s);
    onDataSeparatorChanged();
}

void Workbench::onListSeparatorChanged()
{
    if (const auto status = korvesta::listSeparatorStatus(m_rule, m_shownText)) {
        m_listSepStatus = *status;
        emit statusChanged();
    }
}

void Workbench::onDataSeparatorChanged()
{
    if (const auto status = korvesta::dataSeparatorStatus(m_rule, m_shownText)) {
        m_dataSepStatus = *status;
        emit statusChanged();
    }
}

void Workbench::setJsonPath(const QString& text)
{
    if (text == m_rule.jsonPath)
        return;
    m_rule.jsonPath = text;
    emit ruleChanged();
    previewFirstRow();
}

void Workbench::setIndex(IndexBox box, const QString& text)
{
    QString& field = indexField(box);
    if (field == text)
        return;
    field = text;
    emit ruleChanged();
    onIndexChanged(box);
}

void Workbench::onIndexChanged(IndexBox box)
{
    const IndexCheck check = checkIndexBox(indexBoxName(box), index(box), m_rule, m_shownText);
    if (check.dataSeparator)
        m_dataSepStatus = *check.dataSeparator;
    if (check.panel == IndexCheck::Panel::Show) {
        m_panelVisible = true;
        m_panelMessage = check.panelMessage;
    } else if (check.panel == IndexCheck::Panel::Hide) {
        m_panelVisible = false;
    }
    emit statusChanged();
    if (check.runPreview)
        previewFirstRow();
}

void Workbench::setSeparatorsAndIndexes(const ImportRule& rule)
{
    // Separators first: the index boxes check against them.
    setListSeparator(rule.listSeparator);
    setDataSeparator(rule.dataSeparator);
    setIndex(IndexBox::Code, rule.codeIndex);
    setIndex(IndexBox::Time, rule.timeIndex);
    setIndex(IndexBox::String, rule.stringIndex);
    setIndex(IndexBox::Value, rule.valueIndex);
}

void Workbench::hidePanel()
{
    m_panelVisible = false;
    emit statusChanged();
}

void Workbench::setCodeIndexNormalized()
{
    setIndex(IndexBox::Code, numberText(leadingNumber(m_rule.codeIndex)));
}

// ----- catalogue

void Workbench::loadCatalogue()
{
    if (const QString message = m_catalogue.load(m_tdxFolder, settingsPath()); !message.isEmpty())
        m_prompter->inform(message);
}

void Workbench::createDataNumber(const QString& entry, DataKind kind)
{
    const qsizetype close = entry.indexOf(u'】');
    if (close < 0)
        return;
    const QString name = entry.mid(1, close - 1);

    int requested = -1;
    if (m_prompter->ask(u"是否手动输入一个数据号"_s)) {
        const QString answer = m_prompter->input(u"请输入一个数"_s, u"输入数据号"_s).value_or(QString());
        const double value = isNumberText(answer) ? leadingNumber(answer) : 0;
        // The catalogue holds numbers in 16 bits; a larger one would silently become another.
        if (value < 1 || roundHalfEven(value) > 65535) {
            m_prompter->inform(u"请输入一个有效的数字"_s);
            return;
        }
        requested = int(roundHalfEven(value));
    }

    CreateRequest request;
    request.tdxFolder = m_tdxFolder;
    request.appFolder = m_appFolder;
    request.name = name;
    request.kind = kind;
    request.requested = requested;
    request.listed = m_catalogue.entries();
    request.now = m_clock().time();
    request.lockWaitMs = m_lockWaitMs;
    request.waiting = [this](const QString& message) { addTask(message); };
    const Result<int, CreateFailure> created = korvesta::createDataNumber(request);
    const bool failed = !created && created.errorKind() == CreateFailure::Failed;
    const QString path = catalogueFilePath(m_tdxFolder);
    if (const Result<CatalogueRead> read = readCatalogue(path); failed && read && read->partialEntry) {
        m_prompter->inform(u"创建失败 "_s + name + u' ' + partialCatalogueMessage(path, read->size));
        return;
    }
    if (created) {
        m_prompter->inform(QStringList{u"创建数据名："_s + name, u"数据号："_s + QString::number(*created),
                                      kind == DataKind::String ? u"类型：字符串"_s : u"类型：序列"_s, u"请重新登录通达信。"_s}
                              .join(kCrLf));
        loadCatalogue();
    } else if (failed) {
        m_prompter->inform(u"创建数据名 "_s + name + u" 发生错误，请检查后重新操作。"_s +
                           (created.error().isEmpty() ? QString() : kCrLf + created.error()));
        loadCatalogue();
    } else {
        m_prompter->inform(created.error()); // the refusal's own message
    }
}

// ----- source list

void Workbench::clickEntry(int index)
{
    if (m_sources.setCurrent(index))
        selectSource(m_sources.entry(index));
}

Status Workbench::dropFiles(const QStringList& paths)
{
    const std::optional<Status> saved = m_sources.addFiles(paths);
    if (!saved)
        return {};
    setSource(paths.first());
    return *saved;
}

// ----- selecting, preparing and extracting

QString Workbench::loadSourceText(const ImportRule& rule)
{
    return korvesta::loadSourceText(rule, {settingsPath(), m_clock, m_fetch},
                                    [this](const QString& line) { addTask(line); }, &m_fetchCancel);
}

void Workbench::selectSource(const QString& entry)
{
    m_loadingSource = true;
    m_testResult = kTestResultTitle;
    setSource(entry);
    setShownText(QString());

    if (entry.isEmpty()) {
        m_loadingSource = false;
        emit labelsChanged();
        return;
    }

    QString storedName;
    if (!m_sources.busy()) {
        const ImportRule stored = loadRuleFromSettings(settingsPath(), entry);
        m_rule.contentStart = stored.contentStart;
        m_rule.contentEnd = stored.contentEnd;
        m_rule.filterPattern = stored.filterPattern;
        m_rule.requestHeaders = stored.requestHeaders;
        m_rule.jsonPath = stored.jsonPath;
        m_rule.fileEncoding = stored.fileEncoding;
        storedName = stored.dataName;

        m_sourceText = loadSourceText(m_rule);
        setShownText(m_sourceText);

        setSeparatorsAndIndexes(stored);
        m_rule.timeStart = stored.timeStart;
        m_rule.timeEnd = stored.timeEnd;
        emit ruleChanged();
    }

    if (!m_catalogue.entries().isEmpty() && !m_sources.busy())
        m_catalogue.selectByName(storedName);

    previewFirstRow();
    testImport();
    m_loadingSource = false;
}

void Workbench::previewFirstRow()
{
    StockCodeMap stocks(m_appFolder);
    const PreviewResult preview = korvesta::previewFirstRow(m_rule, m_sourceText, m_labels,
                                                 [&stocks](const QString& name) { return stocks.lookup(name); },
                                                 m_clock().date());
    m_testResult = preview.text;
    m_labels = preview.labels;
    emit labelsChanged();
}

bool Workbench::testImport()
{
    if (m_rule.source.isEmpty() || m_sources.busy())
        return true;
    const auto refuse = [this](const QString& message) {
        m_prompter->inform(message);
        addTask(u"导入失败 "_s + m_rule.source);
        return false;
    };
    // A JSON source has its rows and cells without separators.
    const bool json = !m_rule.jsonPath.isEmpty();
    if (m_rule.listSeparator.isEmpty() && !json)
        return refuse(u"请设置列表分隔符"_s);
    if (m_rule.dataSeparator.isEmpty() && !json)
        return refuse(u"请设置数据分隔符"_s);
    if (m_rule.codeIndex.isEmpty())
        return refuse(u"请设置代码序号"_s);

    setCodeIndexNormalized();

    ExtractionOptions options;
    options.series = m_catalogue.seriesSelected();
    if (const std::optional<DataNumber> chosen = m_catalogue.selectedEntry())
        options.dataNumber = QString::number(chosen->number);
    options.loadingSource = m_loadingSource;
    options.today = m_clock().date();
    StockCodeMap stocks(m_appFolder);
    options.lookup = [&stocks](const QString& name) { return stocks.lookup(name); };

    ExtractionResult result = extractRecords(m_rule, m_sourceText, options);
    // Said once per import, not on every glance while a source is being selected.
    if (!result.error.isEmpty() && !m_loadingSource)
        addTask(u"数据错误 "_s + result.error + u' ' + m_rule.source);
    if (!m_loadingSource) {
        for (const QString& refused : result.dataErrors)
            addTask(u"数据错误 "_s + refused + u' ' + m_rule.source);
    }
    m_labels = result.labels;
    m_extraction = std::move(result);
    emit recordsChanged();
    emit labelsChanged();
    return true;
}

// ----- saving a rule

Status Workbench::saveRule()
{
    const auto refuse = [this](const QString& message) {
        m_prompter->inform(message);
        return fail(message);
    };
    const bool json = !m_rule.jsonPath.isEmpty();
    if (m_rule.listSeparator.isEmpty() && !json) {
        return refuse(u"请设置列表分隔符"_s);
    }
    if (m_rule.dataSeparator.isEmpty() && !json) {
        return refuse(u"请设置数据分隔符"_s);
    }
    if (m_rule.codeIndex.isEmpty()) {
        return refuse(u"请设置代码序号"_s);
    }
    setCodeIndexNormalized();
    if (m_tdxFolder.isEmpty()) {
        return refuse(u"请设置通达信目录"_s);
    }
    if (!fileExists(catalogueFilePath(m_tdxFolder))) {
        return refuse(u"请设置设置正确的通达信目录"_s);
    }
    // A rule stored under an empty section name would belong to no source.
    if (m_rule.source.isEmpty()) {
        return refuse(u"请设置数据源文件名"_s);
    }
    if (const Result<HttpHeaders> headers = parseRequestHeaders(m_rule.requestHeaders); !headers) {
        return refuse(headers.error());
    }
    if (!parseSourceEncoding(m_rule.fileEncoding)) {
        return refuse(u"文件编码只能为 "_s + QString::fromUtf16(kSourceEncodingChoices));
    }

    const std::optional<DataNumber> chosen = m_catalogue.selectedEntry();
    const QString dataName = chosen ? chosen->name : QString();
    const QStringList question = {u"是否将下列文件导入入通达信自定义数据"_s,
                                  QString(),
                                  m_rule.source,
                                  QString(),
                                  u"数据名：“"_s + dataName + u"”"_s,
                                  u"数据号：“"_s + m_catalogue.numberText() + u"” "_s,
                                  u"类  型：“"_s + m_catalogue.kindText() + u"” "_s,
                                  QString(),
                                  u"规则保存"_s};
    if (!m_prompter->ask(question.join(kCrLf)))
        return fail(u"规则未保存"_s);

    setCodeIndexNormalized();
    ImportRule stored = m_rule;
    stored.dataName = dataName;
    const Status written = saveRuleToSettings(settingsPath(), m_tdxFolder, stored);
    if (!written)
        addTask(written.error());

    m_sourceText = loadSourceText(m_rule);
    setShownText(m_sourceText);
    testImport();
    return written;
}

// ----- writing into TongDaXin

ImportJobParams Workbench::batchParams() const
{
    ImportJobParams params;
    // One reading of the settings for every rule of the batch.
    const IniDocument settings = IniDocument::load(settingsPath()).valueOr({});
    const QStringList entries = m_sources.entries();
    for (int i = 0; i < entries.size(); ++i) {
        JobSource source;
        source.entry = entries.at(i);
        source.ticked = m_sources.isTicked(i);
        if (source.ticked)
            source.rule = ruleFromSettings(settings, source.entry);
        params.sources.append(source);
    }
    params.tdxFolder = m_tdxFolder;
    params.appFolder = m_appFolder;
    params.dataNumbers = m_catalogue.entries();
    params.catalogueError = m_catalogue.error();
    params.environment = {settingsPath(), m_clock, m_fetch};
    params.windows = m_windows;
    params.lockWaitMs = m_lockWaitMs;
    return params;
}

std::unique_ptr<ImportJob> Workbench::prepareBatch()
{
    m_tasks.clear();
    emit taskListCleared();
    auto job = std::make_unique<ImportJob>(batchParams());
    connect(job.get(), &ImportJob::taskLines, this, &Workbench::addTaskLines);
    connect(job.get(), &ImportJob::informed, this, [this](const QString& message) { m_prompter->inform(message); });
    connect(job.get(), &ImportJob::sourceWriting, this, &Workbench::showWriting);
    connect(job.get(), &ImportJob::progress, this, &Workbench::showProgress);
    connect(job.get(), &ImportJob::sourceWritten, this, &Workbench::showWritten);
    connect(job.get(), &ImportJob::finished, this, &Workbench::takeBatchResult);
    return job;
}

ImportJobResult Workbench::batchImport()
{
    return prepareBatch()->run();
}

void Workbench::addTaskLines(const QStringList& lines)
{
    m_tasks += lines;
    emit taskLinesAdded(lines);
}

void Workbench::showWriting(int)
{
    m_shownPercent = -1;
    setCaption(kCaptionPrefix + u"正在写入通达信"_s);
}

void Workbench::showProgress(int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal)
{
    // The caption changes a hundred times at most, however many records there are.
    if (total > 0) {
        const qint64 percent = std::llround(100.0 * double(done) / double(total));
        if (percent != std::exchange(m_shownPercent, percent))
            setCaption(kCaptionPrefix + u"完成 "_s + QString::number(percent) + u'%');
    }
    emit batchProgress(source, done, total, sourcesDone, sourcesTotal);
}

void Workbench::showWritten(int)
{
    setCaption(kCaptionPrefix + u"写入完成"_s);
}

void Workbench::takeBatchResult(const ImportJobResult& result)
{
    emit batchFinished(result);
    emit restorePointChanged();
}

bool Workbench::hasRestorePoint() const
{
    return korvesta::hasRestorePoint(m_appFolder);
}

RestorePlan Workbench::restorePlan() const
{
    return readRestorePlan(m_appFolder, m_tdxFolder);
}

bool Workbench::restoreLastImport()
{
    const RestorePlan plan = restorePlan();
    if (plan.isEmpty()) {
        m_prompter->inform(u"没有可撤销的导入"_s);
        return false;
    }
    QStringList question{u"是否撤销上次导入"_s, QString()};
    question += plan.lines();
    if (!m_prompter->ask(question.join(kCrLf)))
        return false;
    // A batch writing meanwhile would have its work undone half-way.
    FolderLock lock(plan.tdxFolder.isEmpty() ? m_tdxFolder : plan.tdxFolder);
    if (const Status locked = lock.acquire(m_lockWaitMs, [this](const QString& message) { addTask(message); });
        !locked) {
        addTask(locked.error());
        return false;
    }
    closeDataManager(*m_windows);
    const RestoreOutcome outcome = applyRestorePlan(plan, m_appFolder);
    for (const QString& line : outcome.lines)
        addTask(line);
    addTask(outcome.ok ? u"撤销上次导入完成"_s : u"撤销上次导入未全部完成"_s);
    notifyTdx(*m_windows);
    emit restorePointChanged();
    return outcome.ok;
}

// ----- rule files and the web source dialog

Status Workbench::exportRule(const QString& entry)
{
    if (m_sources.entries().isEmpty())
        return fail(u"没有数据源"_s);
    makeFolders(plugFolder(m_appFolder));
    if (!SourceEntry::hasNote(entry))
        return fail(u"不是网址数据源 "_s + entry);
    const QString note = SourceEntry::note(entry);
    // A note that would leave the plug folder writes nothing; the message comes all the same.
    if (isSafeRuleName(note)) {
        const QString path = ruleFilePath(m_appFolder, note);
        if (const Status written = writeTextFile(path, ruleFileText(m_rule)); !written) {
            m_prompter->inform(written.error()); // the writer names the file and the reason
            return written;
        }
    }
    m_prompter->inform(u"导出配置 "_s + note);
    return {};
}

void Workbench::openWebDialog()
{
    m_rule.contentStart.clear();
    m_rule.contentEnd.clear();
    m_rule.timeStart.clear();
    m_rule.timeEnd.clear();
    m_rule.fixedTime.clear();
    m_rule.filterPattern.clear();
    emit ruleChanged();
    m_webAddress = QString::fromUtf16(kAddressPrefix);
    m_webNote.clear();
    emit webDialogChanged();
}

void Workbench::copyRule(const QString& entry)
{
    if (!SourceEntry::hasNote(entry))
        return;
    m_webAddress = SourceEntry::address(entry);
    m_webNote = SourceEntry::note(entry);
    emit webDialogChanged();
}

QString Workbench::webHelpText() const
{
    return webDialogHelpText(m_clock());
}

QStringList Workbench::rulePicker() const
{
    QStringList items{QString::fromUtf16(kPickerFirstItem)};
    items += findFilesRecursive(plugFolder(m_appFolder), u"*.qel"_s);
    return items;
}

void Workbench::loadRuleFile(const QString& name)
{
    if (name == QString::fromUtf16(kPickerFirstItem) || !isSafeRuleName(name))
        return;
    const auto content = parseRuleFile(readTextFile(ruleFilePath(m_appFolder, name)).valueOr(QString()));
    if (!content)
        return;
    if (content->hasFields) {
        const ImportRule& r = content->rule;
        setSource(r.source);
        setSeparatorsAndIndexes(r);
        m_rule.contentStart = r.contentStart;
        m_rule.contentEnd = r.contentEnd;
        m_rule.timeStart = r.timeStart;
        m_rule.timeEnd = r.timeEnd;
        m_rule.fixedTime = r.fixedTime;
        m_rule.requestHeaders = r.requestHeaders;
        m_rule.jsonPath = r.jsonPath;
    }
    if (content->hasFilter)
        m_rule.filterPattern = content->rule.filterPattern;
    emit ruleChanged();
    m_webAddress = content->address;
    m_webNote = content->note;
    emit webDialogChanged();
}

bool Workbench::addWebSource(bool* saved)
{
    if (m_webAddress == QString::fromUtf16(kAddressPrefix) || m_webAddress.size() < 12) {
        m_prompter->inform(u"请输入一个完整网页地址"_s);
        return false;
    }
    // A note holding 】 would move the start of the address.
    if (m_webNote.isEmpty() || m_webNote.contains(u'】')) {
        m_prompter->inform(u"请输入一个备注,以便管理"_s);
        return false;
    }
    const QString entry = SourceEntry::make(m_webNote, m_webAddress);
    const std::optional<Status> listed = m_sources.addWebEntry(entry);
    if (!listed)
        return false;
    setSource(entry);
    const bool stored = saveRule().ok() && listed->ok();
    if (saved)
        *saved = stored;
    return true;
}

} // namespace korvesta
