/*
 * Holds the state behind the import window (the current rule, its source text, sample labels, test
 * records, catalogue and task list) and turns user actions into jobs. A job takes copies of its
 * inputs, does its slow part in a work function that does not capture the Workbench, and hands the
 * outcome through a shared pointer to an apply function, which changes the state, emits signals
 * and may return the next job. Methods that return a plain result run the same job on the spot
 * through Job::runHere. A source is selected by loading its stored rule and text, setting
 * separators before indexes, then previewing a row and test importing. Saving, batch import, undo
 * and folder repair start from that state.
 */
#include "Workbench.h"

#include "Operations.h"
#include "RuleCheck.h"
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
#include "tdx/CodeTables.h"
#include "tdx/FolderLock.h"
#include "tdx/RecordLines.h"
#include "tdx/RestorePoint.h"
#include "tdx/StringData.h"
#include "tdx/TdxWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kCaptionPrefix = u"Vantrel自定义数据导入-"_s;
const QString kTestResultTitle = u"序号测试结果"_s;

// The lines of a result that tells by its own fields what failed.
TaskBlock noteLines(const QStringList& lines)
{
    TaskBlock block;
    for (const QString& line : lines)
        block.add(TaskKind::Note, line);
    return block;
}
const QString kCrLf = u"\r\n"_s;

QString versionText()
{
    return QString::number(KORVESTA_VERSION_MAJOR) + u'.' + QString::number(KORVESTA_VERSION_MINOR) + u".0."_s
        + QString::number(KORVESTA_VERSION_PATCH);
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
          // Two outcomes leave here: a failed request becomes an error line naming the address,
          // and a page becomes text decoded with the help of its content type. Callers that get no
          // text can therefore show the error as it is.
          const HttpResult result = httpFetch(address, headers, limitMs, kHttpMaxBody, cancel);
          if (!result.ok)
              return fail(fetchFailureLine(address, result));
          return decodeBody(result.body, result.contentType);
      }),
      m_systemWindows(makeSystemTdxWindows()), m_sources(m_appFolder, prompter, this),
      m_catalogue(this)
{
    // m_windows only points at what m_systemWindows owns, and jobs are handed that pointer. The
    // owner has to live as long as a job that closes or notifies TongDaXin's windows.
    m_windows = m_systemWindows.get();
    m_testResult = kTestResultTitle + kCrLf;
    m_listSepStatus = {u"请设置列表分隔符 一般为一个换行符（回车）"_s, false};
    m_dataSepStatus = {u"请设置数据分隔符，一般为|或一个空格"_s, false};
    // The sample labels start with their captions; a preview keeps a label whose box is empty.
    m_labels = {u"代码序号"_s, u"时间序号"_s, u"字符串序号"_s, u"数值序号"_s};
    m_webAddress = QString::fromUtf16(kAddressPrefix);
}

Workbench::~Workbench()
{
    emptyRecords(m_extraction.records);
}

void Workbench::setPrompter(Prompter& prompter)
{
    m_prompter = &prompter;
    // The source list keeps a prompter pointer of its own, so it has to be switched too; otherwise
    // its questions would still go to the earlier prompter.
    m_sources.setPrompter(prompter);
}

QStringList Workbench::records() const
{
    return recordLines(m_extraction);
}

QString Workbench::settingsPath() const
{
    return settingsFilePath(m_appFolder);
}

QString Workbench::tdxPath() const
{
    // m_tdxFolder keeps the folder as it was entered, and it is resolved against the program
    // folder at each call. Code that opens the folder or compares it with another should use this
    // form.
    return resolveInAppFolder(m_appFolder, m_tdxFolder);
}

QStringList Workbench::taskLines() const
{
    // The log is handed out back to front, so its last entry is the first line of the list.
    const QStringList log = taskLog();
    return QStringList(log.crbegin(), log.crend());
}

void Workbench::addTask(TaskKind kind, const QString& line)
{
    addTaskLines(TaskBlock(kind, line));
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
    // The qualified name picks the free function. Unqualified, the call would find this method
    // first and call itself.
    const Status made = korvesta::makeFolders(path);
    if (!made)
        addTask(TaskKind::Failed, made.error());
    return made.ok();
}

// ----- start-up

void Workbench::startUp(const std::optional<QString>& tdxFolderOverride)
{
    setCaption(kCaptionPrefix + versionText());

    const IniDocument settings = IniDocument::load(settingsPath()).valueOr({});
    // The preset is read by its leading number, and a preset that reads as 0 is replaced by 99.
    const double presetNumber = leadingNumber(settings.value(u"设置"_s, u"数据号"_s));
    m_catalogue.setNumberText(presetNumber == 0 ? u"99"_s : numberText(presetNumber));
    m_rule.source = settings.value(u"设置"_s, u"文件名"_s);
    QString folder = settings.value(u"通达信目录"_s, u"目录"_s);
    // An override wins even when it is an empty string, in which case the next step falls back to
    // the program folder just as it does for an empty setting.
    if (tdxFolderOverride)
        folder = *tdxFolderOverride;
    m_tdxFolder = folder.isEmpty() ? QDir::toNativeSeparators(m_appFolder) : folder;
    emit ruleChanged();

    m_sources.load();

    // This has to come after m_tdxFolder is set, because the catalogue is looked for in tdxPath(),
    // which is worked out from that field.
    loadCatalogue();
}

void Workbench::firstSelection()
{
    Job::runHere(firstSelectionJob());
}

std::unique_ptr<Job> Workbench::firstSelectionJob()
{
    // The test import is wrapped, not built here: testImportJob checks and copies the rule and the
    // text at the moment it is called. Built now, it would test what was there before the first
    // entry was loaded.
    const auto test = [this] { return testImportJob(); };
    if (!m_sources.entries().isEmpty() && m_sources.setCurrent(0))
        return selectJob(m_sources.entry(0), test);
    // Nothing to select: the preset source stays, only the shown results are reset.
    m_testResult = kTestResultTitle;
    setShownText(QString());
    emit labelsChanged();
    return test();
}

Result<StockListRefresh, StockListFailure> Workbench::refreshStockList(bool force)
{
    std::optional<Result<StockListRefresh, StockListFailure>> refreshed;
    Job::runHere(stockListJob(force, [&refreshed](const auto& outcome) { refreshed = outcome; }));
    // Dereferencing relies on the job's apply step having run, which calls the callback whether or
    // not the job was cancelled.
    return *refreshed;
}

std::unique_ptr<Job> Workbench::stockListJob(
    bool force, std::function<void(const Result<StockListRefresh, StockListFailure>&)> done)
{
    using Outcome = Result<StockListRefresh, StockListFailure>;
    // The work function fills this and the apply function reads it. It is shared because both
    // functions are moved into the job and outlive this call. The other jobs here pass their
    // outcome the same way.
    auto outcome = std::make_shared<std::optional<Outcome>>();
    const QString server = readIni(settingsPath(), u"设置"_s, u"stockListServer"_s);
    return makeJob(
        [outcome, server, force, appFolder = m_appFolder, today = m_clock().date(), fetch = m_fetch](Job& job) {
            const Fetcher fetchNow = [&fetch, &job](const QString& address, int limitMs) {
                return fetch(address, limitMs, {}, job.cancelFlag()).valueOr({});
            };
            *outcome = korvesta::refreshStockList(appFolder, server, today, fetchNow, force);
        },
        [outcome, done = std::move(done)](bool) -> std::unique_ptr<Job> {
            if (done)
                done(**outcome);
            return nullptr;
        });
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
        // Value leaves the switch and is served by the last return, so that a reference is
        // returned on every path.
        break;
    }
    return m_rule.valueIndex;
}

QString Workbench::index(IndexBox box) const
{
    // The cast is harmless because indexField only picks a member and writes nothing, and the text
    // is returned as a copy.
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
    // Setting the text that is already there emits nothing and checks nothing. The other setters
    // that compare first behave alike, while setSource and setTdxFolder signal each time.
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
    // A separator box left empty gets its default back, here a line break. The check below then
    // runs even when the text did not change, unlike a plain call of the setter.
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
    // No status from the check means there is nothing new to say, so the label keeps the one it
    // has and no signal goes out.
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
    // This is a reference into m_rule, so assigning to it changes the rule itself. The comparison
    // has to come first, or the old text would be gone.
    QString& field = indexField(box);
    if (field == text)
        return;
    field = text;
    emit ruleChanged();
    onIndexChanged(box);
}

void Workbench::onIndexChanged(IndexBox box)
{
    // The check returns decisions and changes nothing itself. A missing separator status leaves
    // the old one, and a panel value other than Show or Hide leaves the panel as it is. The check
    // looks at m_shownText, while the preview it may ask for reads m_sourceText.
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

// Goes through the setters so that each changed field gets its check and, where the check asks for
// it, a preview. Fields equal to the current ones are skipped. The text to check against must
// already be shown, as showSelection sees to.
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
    // Text after the number is dropped, so "3abc" becomes "3". Because this goes through setIndex,
    // a changed text is also checked again, while a box already in that form stays quiet.
    setIndex(IndexBox::Code, numberText(leadingNumber(m_rule.codeIndex)));
}

// ----- catalogue

void Workbench::loadCatalogue(bool tell)
{
    // The resolved folder is remembered so that changeTdxFolder can tell whether the catalogue
    // shown already belongs to the folder chosen.
    m_catalogueFolder = tdxPath();
    if (const QString message = m_catalogue.load(m_catalogueFolder, settingsPath());
        !message.isEmpty() && tell)
        m_prompter->inform(message);
    // These warnings go to the task list even when tell is false, since tell silences just the
    // message box.
    for (const DataNumber& entry : m_catalogue.entries()) {
        if (!entry.nameEnds)
            addTask(TaskKind::Warning, unterminatedNameWarning(entry));
    }
}

void Workbench::changeTdxFolder(const QString& folder)
{
    setTdxFolder(folder);
    // The comparison is made on resolved paths, so a relative and an absolute spelling that
    // resolve to the same path do not read the catalogue again. The new spelling has been stored
    // by then.
    if (tdxPath() == m_catalogueFolder)
        return;
    // Said in the task list rather than in a box: the box is left by a click elsewhere too.
    loadCatalogue(false);
    const QString head = u"通达信目录 "_s + folder + u' ';
    const QString signalsPart = QDir::toNativeSeparators(u"T0002/signals"_s);
    // The first case that holds is the one told: no signals folder, then a catalogue that could
    // not be read, then a catalogue file that does not exist yet. Only when none holds is the
    // number of entries given, so the count is not shown for a folder with a problem.
    if (!QFileInfo(signalsFolder(m_catalogueFolder)).isDir())
        addTask(TaskKind::Warning, head + u"中没有 "_s + signalsPart + u"，请设置正确的通达信目录"_s);
    else if (!m_catalogue.error().isEmpty())
        addTask(TaskKind::Warning, head + u"中有 "_s + signalsPart + u"，但 "_s + m_catalogue.error());
    else if (!fileExists(catalogueFilePath(m_catalogueFolder)))
        addTask(TaskKind::Warning,
                head + u"中有 "_s + signalsPart + u"，但还没有数据号文件 datacfg.dat，请预先创建好数据号"_s);
    else
        addTask(TaskKind::Note, head + u"中有 "_s + signalsPart + u"，共 "_s +
                                    QString::number(m_catalogue.entries().size()) + u" 个数据号"_s);
}

void Workbench::createDataNumber(const QString& entry, DataKind kind)
{
    Job::runHere(createDataNumberJob(entry, kind));
}

std::unique_ptr<Job> Workbench::createDataNumberJob(const QString& entry, DataKind kind)
{
    const qsizetype close = entry.indexOf(u'】');
    if (close < 0)
        return nullptr;
    // The name is what stands between the first character and the closing bracket. For 【AB】 the
    // bracket is at position 3, so two characters are taken from position 1, giving "AB".
    const QString name = entry.mid(1, close - 1);
    // said before the question, which would be asked for nothing
    if (const QString refusal = catalogueNameRefusal(name); !refusal.isEmpty()) {
        m_prompter->inform(refusal);
        return nullptr;
    }

    // This value stays when the user declines to type a number, and it tells the request that none
    // was asked for by hand.
    int requested = -1;
    if (m_prompter->ask(u"是否手动输入一个数据号"_s)) {
        const std::optional<int> number =
            dataNumberFromText(m_prompter->input(u"请输入一个数"_s, u"输入数据号"_s).value_or(QString()));
        if (!number) {
            m_prompter->inform(u"请输入一个有效的数字"_s);
            return nullptr;
        }
        requested = *number;
    }
    return createNumberJob({name, kind, requested}, [this](const CreatedNumber& made) {
        const QString reason = made.reason();
        m_prompter->inform(reason.isEmpty() ? made.message() : made.message() + kCrLf + reason);
    });
}

std::unique_ptr<Job> Workbench::createNumberJob(const NumberRequest& number,
                                                std::function<void(const CreatedNumber&)> done)
{
    // Everything the job needs is copied now, the listed entries included, so what changes in the
    // window while it runs does not reach the request.
    CreateRequest request;
    request.tdxFolder = tdxPath();
    request.appFolder = m_appFolder;
    request.name = number.name;
    request.kind = number.kind;
    request.requested = number.requested;
    request.listed = m_catalogue.entries();
    request.now = m_clock().time();
    request.lockWaitMs = m_lockWaitMs;

    auto outcome = std::make_shared<CreatedNumber>();
    outcome->request = number;
    const auto work = [outcome, request](Job& job) mutable {
        // The callback is set inside the work function because it speaks through the job, which
        // does not exist when the request is put together. The lambda is mutable for that reason.
        request.waiting = [&job](const QString& message) { job.say(TaskKind::Warning, message); };
        outcome->created = korvesta::createDataNumber(request);
        if (outcome->created.ok() || outcome->created.errorKind() != CreateFailure::Failed)
            return;
        // After a real failure the catalogue is read again to see whether it ends in a partial
        // entry. If it does, the message about that entry takes the place of the general one, and
        // the apply step does not reload the catalogue.
        const QString path = catalogueFilePath(request.tdxFolder);
        if (const Result<CatalogueRead> read = readCatalogue(path); read && read->partialEntry)
            outcome->partial = partialCatalogueMessage(path, read->size);
    };
    return makeJob(work, [this, outcome, done = std::move(done)](bool) -> std::unique_ptr<Job> {
        if (done)
            done(*outcome);
        // A refusal changed nothing, and a cut catalogue offers nothing to read.
        const bool tried = outcome->created.ok() || outcome->created.errorKind() == CreateFailure::Failed;
        // The caller's callback has run by now, so the user is told the outcome before the list of
        // numbers is read again.
        if (tried && outcome->partial.isEmpty())
            loadCatalogue();
        return nullptr;
    });
}

QString CreatedNumber::message() const
{
    const QString& name = request.name;
    // A partial entry is looked at first because it is found only after a failure and says more
    // than the failure does. A refusal, which is any other kind of error, falls through to its own
    // text at the end.
    if (!partial.isEmpty())
        return u"创建失败 "_s + name + u' ' + partial;
    if (created) {
        return QStringList{u"创建数据名："_s + name, u"数据号："_s + QString::number(*created),
                           u"类型："_s + dataKindText(request.kind == DataKind::String),
                           u"请重新登录通达信。"_s}
            .join(kCrLf);
    }
    if (created.errorKind() == CreateFailure::Failed)
        return u"创建数据名 "_s + name + u" 发生错误，请检查后重新操作。"_s;
    return created.error(); // the refusal's own message
}

QString CreatedNumber::reason() const
{
    // The reason is given only where message() is the general failure text. For a refusal or a
    // partial entry message() already says it, and repeating it would show the same thing twice.
    const bool failed = !created && created.errorKind() == CreateFailure::Failed;
    return failed && partial.isEmpty() ? created.error() : QString();
}

// ----- source list

void Workbench::clickEntry(int index)
{
    // setCurrent accepts any index inside the list, the current one included, so clicking the same
    // entry again loads it afresh.
    if (m_sources.setCurrent(index))
        selectSource(m_sources.entry(index));
}

Status Workbench::dropFiles(const QStringList& paths)
{
    // No status means that the list file was not written because there were no paths or a
    // replacement was declined; that is not an error, and the source stays. It also guarantees
    // that paths has a first element below. A failed write still sets the source.
    const std::optional<Status> saved = m_sources.addFiles(paths);
    if (!saved)
        return {};
    setSource(paths.first());
    return *saved;
}

// ----- selecting, preparing and extracting

SourceEnvironment Workbench::sourceEnvironment() const
{
    return {settingsPath(), m_clock, m_fetch, m_appFolder, {}};
}

std::unique_ptr<Job> Workbench::makeJob(Job::Work work, Job::Apply apply)
{
    auto job = std::make_unique<Job>(std::move(work), std::move(apply));
    // Connected before the job is handed out, so no line said by its work is lost. Either function
    // may be empty: selectJob passes no work while a list command runs, and batchJob passes no
    // apply.
    connect(job.get(), &Job::taskLines, this, &Workbench::addTaskLines);
    return job;
}

QString Workbench::loadSourceText(const ImportRule& rule, QStringList* warnings)
{
    return korvesta::loadSourceText(rule, sourceEnvironment(), [this](TaskBlock&& lines) { addTaskLines(lines); },
                                    nullptr, warnings);
}

void Workbench::selectSource(const QString& entry)
{
    Job::runHere(selectJob(entry));
}

std::unique_ptr<Job> Workbench::selectJob(const QString& entry, std::function<std::unique_ptr<Job>()> then)
{
    // These resets happen when the job is built, not when it ends, so the old source's text is
    // gone from the window while the new one is being read.
    m_testResult = kTestResultTitle;
    setSource(entry);
    setShownText(QString());

    // With no entry there is nothing to load and no preview will announce the reset result, so the
    // signal is sent here before the follow-up job is returned.
    if (entry.isEmpty()) {
        emit labelsChanged();
        return then ? then() : nullptr;
    }

    // While a list command runs, a selection loads nothing and only previews.
    const bool loads = !m_sources.busy();
    auto load = std::make_shared<SourceLoad>();
    Job::Work work;
    if (loads) {
        work = [load, entry, environment = sourceEnvironment()](Job& job) {
            *load = loadStoredSource(entry, environment, job.sink(), job.cancelFlag());
        };
    }
    return makeJob(work, [this, load, loads, entry, then = std::move(then)](bool cancelled) -> std::unique_ptr<Job> {
        // A cancelled selection also drops the follow-up, which would otherwise test import a
        // source without text.
        if (!showSelection(entry, *load, loads, cancelled))
            return nullptr;
        return then ? then() : nullptr;
    });
}

bool Workbench::showSelection(const QString& entry, SourceLoad& load, bool loads, bool cancelled)
{
    // While this is set, extraction is told that a source is being loaded, and takeExtraction
    // keeps its errors out of the task list. The earlier value comes back on every way out of the
    // method.
    const QScopedValueRollback loading(m_loadingSource, true);
    if (loads) {
        const ImportRule& stored = load.rule;
        // These fields are written directly, without setters, because setJsonPath would preview
        // the new path on the previous source's text. They have to be in place before the
        // separators and indexes below, whose checks and previews read the whole rule.
        m_rule.contentStart = stored.contentStart;
        m_rule.contentEnd = stored.contentEnd;
        m_rule.filterPattern = stored.filterPattern;
        m_rule.requestHeaders = stored.requestHeaders;
        m_rule.jsonPath = stored.jsonPath;
        m_rule.fileEncoding = stored.fileEncoding;

        // A page given up half-way is no text of the source.
        m_sourceWarnings = cancelled ? QStringList() : std::move(load.warnings);
        m_sourceText = cancelled ? QString() : std::move(load.text);
        // The text has to be shown before the separators and indexes are set, because their checks
        // compare them with m_shownText.
        setShownText(m_sourceText);

        setSeparatorsAndIndexes(stored);
        m_rule.timeStart = stored.timeStart;
        m_rule.timeEnd = stored.timeEnd;
        emit ruleChanged();
    }
    // The stored rule stays in the window after a cancelled read, with an empty text. Returning
    // false stops the chain before the preview, the test import and any follow-up.
    if (cancelled) {
        addTask(TaskKind::Note, u"读取已取消 "_s + entry);
        return false;
    }

    if (!m_catalogue.entries().isEmpty() && loads)
        m_catalogue.selectByName(load.rule.dataName);

    previewFirstRow();
    // At most six rows while loading: quick enough to be made here.
    testImport();
    return true;
}

void Workbench::previewFirstRow()
{
    StockCodeMap stocks = stockCodes();
    // The current labels go in and the new ones come out, so that the label of an empty box can be
    // carried over. The lookup holds the stock map by reference, which is fine because it is used
    // within this call.
    const PreviewResult preview = korvesta::previewFirstRow(m_rule, m_sourceText, m_labels,
                                                 [&stocks](const QString& name) { return stocks.lookup(name); },
                                                 m_clock().date());
    m_testResult = preview.text;
    m_labels = preview.labels;
    emit labelsChanged();
}

std::optional<ImportRule> Workbench::startTestImport(bool* refused)
{
    *refused = false;
    // Nothing to test is not a refusal: the result is empty but refused stays false, and
    // testImport() then returns true.
    if (m_rule.source.isEmpty() || m_sources.busy())
        return std::nullopt;
    RuleCheckContext context;
    context.appFolder = m_appFolder;
    context.text = &m_sourceText;
    const Result<CheckedRule, RuleField> checked = checkRule(m_rule, context);
    if (!checked) {
        m_prompter->inform(checked.error());
        addTask(TaskKind::Failed, u"导入失败 "_s + m_rule.source);
        *refused = true;
        return std::nullopt;
    }
    // The box is rewritten only after the check has passed, so a refused entry stays as the user
    // typed it. The rule returned already has its code index in this form, so the window and the
    // test agree.
    setCodeIndexNormalized();
    return checked->rule;
}

ExtractionOptions Workbench::extractionOptions() const
{
    ExtractionOptions options;
    options.series = m_catalogue.seriesSelected();
    // Without a chosen entry the number keeps its default, and the test runs all the same.
    if (const std::optional<DataNumber> chosen = m_catalogue.selectedEntry())
        options.dataNumber = QString::number(chosen->number);
    options.loadingSource = m_loadingSource;
    options.today = m_clock().date();
    return options;
}

void Workbench::takeExtraction(ExtractionResult result)
{
    // Said once per import, not on every glance while a source is being selected.
    if (!result.error.isEmpty() && !m_loadingSource)
        addTask(TaskKind::Failed, u"数据错误 "_s + result.error + u' ' + m_rule.source);
    if (!m_loadingSource)
        addTaskLines(dataErrorLines(result, m_rule.source));
    // The labels are copied before the result is moved into m_extraction, after which result must
    // not be read.
    m_labels = result.labels;
    emptyRecords(m_extraction.records);
    m_extraction = std::move(result);
    emit recordsChanged();
    emit labelsChanged();
}

bool Workbench::testImport()
{
    bool ran = true;
    Job::runHere(testImportJob([&ran](bool done) { ran = done; }));
    return ran;
}

std::unique_ptr<Job> Workbench::testImportJob(std::function<void(bool ran)> done)
{
    bool refused = false;
    const std::optional<ImportRule> rule = startTestImport(&refused);
    if (!rule) {
        // The callback gets true when there was nothing to test and false when the rule was
        // refused. Since it runs before this method returns, testImport has its answer although
        // there is no job; a null job means that nothing is left to run.
        if (done)
            done(!refused);
        return nullptr;
    }
    auto result = std::make_shared<ExtractionResult>();
    return makeJob(
        [result, rule = *rule, text = m_sourceText, options = extractionOptions(), appFolder = m_appFolder,
         tdxFolder = m_tdxFolder](Job& job) mutable {
            // The cancel flag belongs to the job, so it can be put into the options only once the
            // job is running.
            options.cancel = job.cancelFlag();
            *result = testImportRecords(rule, text, options, appFolder, tdxFolder);
        },
        [this, result, done = std::move(done)](bool cancelled) -> std::unique_ptr<Job> {
            // A cancelled test leaves the records and labels of the previous one on show. The
            // callback still gets true, because the rule itself was accepted.
            if (cancelled)
                addTask(TaskKind::Note, u"测试导入已取消 "_s + m_rule.source);
            else
                takeExtraction(std::move(*result));
            if (done)
                done(true);
            return nullptr;
        });
}

// ----- saving a rule

Status Workbench::saveRule()
{
    Status status;
    Job::runHere(saveRuleJob([&status](const Status& saved) { status = saved; }));
    return status;
}

std::unique_ptr<Job> Workbench::saveRuleJob(std::function<void(const Status&)> done)
{
    // The box reads "3abc" as 3, and shows it so.
    if (!m_rule.codeIndex.isEmpty())
        setCodeIndexNormalized();
    // The empty third member is the confirm function. Without one, saveJob asks through the
    // prompter.
    return saveJob(
        {m_rule, m_catalogue.selectedEntry(), {}},
        [this, done = std::move(done)](SaveOutcome& saved, bool cancelled) -> std::unique_ptr<Job> {
            const auto finish = [&done](const Status& status) {
                if (done)
                    done(status);
            };
            // A refusal is told in a box and a cancelled read in the task list. A declined
            // question gets no message, since the user has just answered it. Each of the three
            // ends the chain and leaves the source text alone; saved and failed go on, because by
            // then the text has been read.
            switch (saved.kind) {
            case SaveOutcome::Kind::Refused:
                m_prompter->inform(saved.message);
                finish(fail(saved.message));
                return nullptr;
            case SaveOutcome::Kind::Stopped:
                addTask(TaskKind::Note, u"读取已取消 "_s + m_rule.source);
                finish(fail(u"规则未保存"_s));
                return nullptr;
            case SaveOutcome::Kind::Declined:
                finish(fail(u"规则未保存"_s));
                return nullptr;
            case SaveOutcome::Kind::Saved:
            case SaveOutcome::Kind::Failed:
                break;
            }
            m_sourceText = std::move(saved.load.text);
            m_sourceWarnings = std::move(saved.load.warnings);
            setShownText(m_sourceText);
            // The caller hears the result before the test import begins. A failed write is
            // followed by the test import as well, since the text and the rule are still there to
            // be looked at.
            finish(saved.kind == SaveOutcome::Kind::Saved ? Status() : Status(fail(saved.message)));
            // stopped once the rule was written: it stays, the test import does not follow
            return cancelled ? nullptr : testImportJob();
        });
}

QString saveQuestion(const QString& source, const DataNumber& number)
{
    return QStringList{u"是否将下列文件导入通达信自定义数据"_s,
                       QString(),
                       source,
                       QString(),
                       u"数据名：“"_s + number.name + u"”"_s,
                       u"数据号：“"_s + QString::number(number.number) + u"” "_s,
                       u"类  型：“"_s + dataKindText(number.isString()) + u"” "_s,
                       QString(),
                       u"规则保存"_s}
        .join(kCrLf);
}

// Works in three steps: check the fields and read the source, check again with the text and ask,
// then write. Each way out calls then once, and the outcome's kind tells which step ended it. The
// job that then returns becomes the next in the chain.
std::unique_ptr<Job> Workbench::saveJob(SaveRequest request, SaveThen then)
{
    auto outcome = std::make_shared<SaveOutcome>();
    const auto refused = [outcome](const Result<CheckedRule, RuleField>& checked) {
        outcome->kind = SaveOutcome::Kind::Refused;
        outcome->message = checked.error();
        outcome->field = checked.errorKind();
    };
    RuleCheckContext context;
    context.use = RuleUse::Save;
    context.tdxFolder = tdxPath();
    context.appFolder = m_appFolder;
    context.catalogue = m_catalogue.entries();
    context.chosen = request.chosen;
    // This first check has no text to look at. It turns down a rule with wrong fields before a
    // possibly slow read is started.
    if (const Result<CheckedRule, RuleField> fields = checkRule(request.rule, context); !fields) {
        refused(fields);
        return then(*outcome, false);
    }

    // The indexes are checked against this source's text, which the window may not show yet:
    // it is read first, and the question comes once it is there.
    Job::Work read = [outcome, rule = request.rule, environment = sourceEnvironment()](Job& job) {
        outcome->load.text =
            korvesta::loadSourceText(rule, environment, job.sink(), job.cancelFlag(), &outcome->load.warnings);
    };
    return makeJob(std::move(read),
                   [this, outcome, refused, context, request = std::move(request),
                    then = std::move(then)](bool cancelled) mutable -> std::unique_ptr<Job> {
                       if (cancelled) {
                           // The kind already says that the read was stopped, so false is passed
                           // on. The flag given to then is reserved for a stop during the write
                           // step, when the rule may already be stored.
                           outcome->kind = SaveOutcome::Kind::Stopped;
                           return then(*outcome, false);
                       }
                       // The same context is used again, now with the text, so the index boxes are
                       // checked against the sample row. The pointer goes into the shared outcome,
                       // which lives at least as long as this function.
                       context.text = &outcome->load.text;
                       const Result<CheckedRule, RuleField> checked = checkRule(request.rule, context);
                       if (!checked) {
                           refused(checked);
                           return then(*outcome, false);
                       }
                       // The checked rule is what gets written, with its code index, line breaks
                       // and data name in their settled form, not the rule as it was requested.
                       outcome->rule = checked->rule;
                       outcome->number = checked->number;
                       // A caller's confirm function replaces the question. The default question
                       // reads the number, which is there because a check for saving that succeeds
                       // supplies one.
                       const bool confirmed =
                           request.confirm
                               ? request.confirm(*outcome)
                               : m_prompter->ask(saveQuestion(request.rule.source, *outcome->number));
                       if (!confirmed) {
                           outcome->kind = SaveOutcome::Kind::Declined;
                           return then(*outcome, false);
                       }
                       return makeJob(
                           [outcome, tdxFolder = m_tdxFolder, settings = settingsPath()](Job& job) {
                               // The folder is stored as entered, not resolved, so a relative
                               // folder stays relative in the settings.
                               const Status written = saveRuleToSettings(settings, tdxFolder, outcome->rule);
                               outcome->kind = written ? SaveOutcome::Kind::Saved : SaveOutcome::Kind::Failed;
                               outcome->message = written.error();
                               if (!written)
                                   job.say(TaskKind::Failed, written.error());
                           },
                           [outcome, then](bool stopped) { return then(*outcome, stopped); });
                   });
}

// ----- writing into TongDaXin

ImportJobParams Workbench::batchParams() const
{
    ImportJobParams params;
    // One reading of the settings for every rule of the batch.
    const Result<IniDocument> read = IniDocument::load(settingsPath());
    // A failed read is passed to the job as its own error. The list is still put together below,
    // from an empty document.
    if (!read)
        params.rulesRead = fail(read.error());
    const IniDocument settings = read.valueOr({});
    const QStringList entries = m_sources.entries();
    for (int i = 0; i < entries.size(); ++i) {
        // Unticked entries are added too, without a rule, so that a position in params.sources is
        // the same as the row in the window's list.
        JobSource source;
        source.entry = entries.at(i);
        source.ticked = m_sources.isTicked(i);
        if (source.ticked)
            source.rule = ruleFromSettings(settings, source.entry);
        params.sources.append(source);
    }
    params.tdxFolder = tdxPath();
    params.appFolder = m_appFolder;
    params.environment = sourceEnvironment();
    params.environment.closedDays = readClosedDays(settings.entries(u"休市日"_s));
    params.windows = m_windows;
    params.lockWaitMs = m_lockWaitMs;
    return params;
}

std::unique_ptr<ImportJob> Workbench::prepareBatch()
{
    // The old lines go before the new job exists, so nothing the batch says can be cleared with
    // them. The signals are then connected before the job is returned, and therefore before it can
    // run.
    m_tasks.clear();
    emit taskListCleared();
    auto job = std::make_unique<ImportJob>(batchParams());
    connect(job.get(), &ImportJob::taskLines, this, &Workbench::addTaskLines);
    connect(job.get(), &ImportJob::informed, this, [this](const QString& message) { m_prompter->inform(message); });
    connect(job.get(), &ImportJob::sourceStarted, this, &Workbench::batchSourceStarted);
    connect(job.get(), &ImportJob::sourceWriting, this, &Workbench::showWriting);
    connect(job.get(), &ImportJob::progress, this, &Workbench::showProgress);
    connect(job.get(), &ImportJob::sourceWritten, this, &Workbench::showWritten);
    connect(job.get(), &ImportJob::finished, this, &Workbench::takeBatchResult);
    return job;
}

std::unique_ptr<Job> Workbench::batchJob()
{
    // The batch is shared between the work function and the cancel handler. Cancelling the outer
    // job has to be passed on, because the batch is stopped through its own cancel().
    std::shared_ptr<ImportJob> batch = prepareBatch();
    // The batch's lines, progress and result come as its own signals.
    auto job = makeJob([batch](Job&) { (void)batch->run(); }, {});
    job->setOnCancel([batch] { batch->cancel(); });
    return job;
}

void Workbench::addTaskLines(const TaskBlock& lines)
{
    if (lines.isEmpty())
        return;
    m_tasks.append(lines);
    emit taskLinesAdded(lines);
}

void Workbench::showWriting(int)
{
    // No percentage equals -1, so the first progress of a source changes the caption even when it
    // is 0, or the same figure the previous source ended with.
    m_shownPercent = -1;
    setCaption(kCaptionPrefix + u"正在写入通达信"_s);
}

void Workbench::showProgress(int source, qint64 done, qint64 total, int sourcesDone, int sourcesTotal)
{
    // The caption changes a hundred times at most, however many records there are.
    if (total > 0) {
        // Rounded to the nearest whole: 1 of 300 is 0.33 and shows 0, while 299 of 300 is 99.67
        // and already shows 100. The exchange stores the new figure while comparing it with the
        // old one. A total of 0 skips the division, and the signal below goes out at every call.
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
    // The caption ends the batch as it went: a source that failed is not hidden behind the last
    // one that was written.
    if (!result.sources.isEmpty() && !result.cancelled && result.started)
        setCaption(kCaptionPrefix + u"写入完成"_s + failedSourcesText(result.failedSources()));
    // Both signals are sent however the batch ended, also when it was cancelled or did not start,
    // so whoever waits for the end hears of it and can look at the restore point again.
    emit batchFinished(result);
    emit restorePointChanged();
}

bool Workbench::hasRestorePoint() const
{
    return korvesta::hasRestorePoint(m_appFolder);
}

RestorePlan Workbench::restorePlan() const
{
    return readRestorePlan(m_appFolder, tdxPath());
}

bool Workbench::restoreLastImport()
{
    bool restored = false;
    Job::runHere(restoreJob([&restored](bool done) { restored = done; }));
    return restored;
}

std::unique_ptr<Job> Workbench::restoreJob(std::function<void(bool done)> done)
{
    const RestorePlan plan = restorePlan();
    // Captures done by reference, so it may be used only before done is moved into the apply
    // function at the end.
    const auto refused = [&done] {
        if (done)
            done(false);
        return nullptr;
    };
    if (plan.isEmpty()) {
        m_prompter->inform(u"没有可撤销的导入"_s);
        return refused();
    }
    if (!plan.error.isEmpty()) {
        addTask(TaskKind::Failed, plan.error);
        return refused();
    }
    // Asked without the lock, so a batch is not kept waiting while the user reads.
    QStringList question{u"是否撤销上次导入"_s, QString()};
    question += plan.lines();
    if (!m_prompter->ask(question.join(kCrLf)))
        return refused();
    auto outcome = std::make_shared<RestoreOutcome>();
    // The plan's own folder is locked, since the last import may have gone to another folder than
    // the one chosen now. A plan that names none uses the current folder.
    const QString folder = plan.tdxFolder.isEmpty() ? tdxPath() : plan.tdxFolder;
    return makeJob(
        [outcome, plan, folder, appFolder = m_appFolder, tdxFolder = tdxPath(), windows = m_windows,
         lockWaitMs = m_lockWaitMs](Job& job) {
            // A batch writing meanwhile would have its work undone half-way.
            FolderLock lock(folder);
            const Status locked =
                lock.acquire(lockWaitMs, [&job](const QString& message) { job.say(TaskKind::Warning, message); },
                             job.cancelFlag());
            // When the lock is not obtained nothing has been touched, and the error is the one
            // line reported. Once obtained, it is a local of the work function, so it covers the
            // second look at the plan as well as the undoing.
            if (!locked) {
                outcome->ok = false;
                outcome->lines = {locked.error()};
                return;
            }
            // What the user agreed to is undone only if it is still the restore point: a batch
            // since then made another, and undoing the old plan would undo half of it.
            if (readRestorePlan(appFolder, tdxFolder) != plan) {
                outcome->ok = false;
                outcome->lines = {u"恢复点在询问之后已被另一次导入改变，未撤销任何文件，请再试一次"_s};
                return;
            }
            // The data manager is closed before any file is put back, and TongDaXin is told
            // afterwards, also when only part could be undone. The closing line is appended last,
            // so it follows the lines about the files.
            closeDataManager(*windows);
            *outcome = applyRestorePlan(plan, appFolder);
            outcome->lines.append(outcome->ok ? u"撤销上次导入完成"_s : u"撤销上次导入未全部完成"_s);
            notifyTdx(*windows);
        },
        [this, outcome, done = std::move(done)](bool) -> std::unique_ptr<Job> {
            addTaskLines(noteLines(outcome->lines));
            // Sent even when nothing was undone, because the refusal inside the job may mean that
            // the restore point is now a different one.
            emit restorePointChanged();
            if (done)
                done(outcome->ok);
            return nullptr;
        });
}

StockCodeMap Workbench::stockCodes() const
{
    return stockCodeMap(m_appFolder, m_tdxFolder);
}

FolderCheck Workbench::checkTdxFolder()
{
    std::optional<FolderCheck> checked;
    Job::runHere(checkTdxFolderJob([&checked](const FolderCheck& check) -> std::unique_ptr<Job> {
        checked = check;
        return nullptr;
    }));
    return *checked;
}

std::unique_ptr<Job> Workbench::checkTdxFolderJob(std::function<std::unique_ptr<Job>(const FolderCheck&)> then)
{
    auto check = std::make_shared<FolderCheck>();
    return makeJob([check, folder = tdxPath()](Job&) { *check = korvesta::checkTdxFolder(folder); },
                   [this, check, then = std::move(then)](bool cancelled) -> std::unique_ptr<Job> {
                       // What was found is listed even if the job was cancelled; just the
                       // follow-up is left out then.
                       addTaskLines(noteLines(check->lines()));
                       return then && !cancelled ? then(*check) : nullptr;
                   });
}

FolderRepair Workbench::repairTdxFolder()
{
    std::optional<FolderRepair> repaired;
    Job::runHere(repairTdxFolderJob([&repaired](const FolderRepair& repair) { repaired = repair; }));
    return *repaired;
}

std::unique_ptr<Job> Workbench::repairTdxFolderJob(std::function<void(const FolderRepair&)> done)
{
    auto repair = std::make_shared<FolderRepair>();
    return makeJob(
        [repair, folder = tdxPath(), appFolder = m_appFolder, lockWaitMs = m_lockWaitMs,
         windows = m_windows](Job& job) {
            *repair = korvesta::repairTdxFolder(
                {folder, appFolder, lockWaitMs, [&job](const QString& message) { job.say(TaskKind::Warning, message); },
                 // its data manager would otherwise keep showing the files as they were
                 [windows] { closeDataManager(*windows); }});
            // When no file was changed, TongDaXin has nothing to read again, and the apply step
            // does not announce a restore point either.
            if (!repair->repaired.isEmpty())
                notifyTdx(*windows);
        },
        [this, repair, done = std::move(done)](bool) -> std::unique_ptr<Job> {
            addTaskLines(noteLines(repair->lines()));
            if (!repair->repaired.isEmpty())
                emit restorePointChanged();
            if (done)
                done(*repair);
            return nullptr;
        });
}

void Workbench::checkAndOfferRepair()
{
    Job::runHere(checkAndOfferRepairJob());
}

std::unique_ptr<Job> Workbench::checkAndOfferRepairJob()
{
    // The question comes once the check's lines are in the task list.
    return checkTdxFolderJob([this](const FolderCheck& check) -> std::unique_ptr<Job> {
        const qsizetype repairable = check.repairable();
        if (repairable == 0)
            return nullptr;
        const QString question = u"有 %1 个问题可以自动修复：序列文件按日期排序、重复的日期只留第一条、"
                                 u"删除被前面的行遮住的字符串数据行。"_s.arg(repairable) +
                                 kCrLf + u"修复前的文件可以用“撤销上次导入”恢复。是否修复？"_s;
        // A null job ends the chain here. Otherwise the repair runs as the follow-up to the check,
        // so its lines come after those of the check.
        return m_prompter->ask(question) ? repairTdxFolderJob() : nullptr;
    });
}

// ----- rule files and the web source dialog

Status Workbench::exportRule(const QString& entry, const std::optional<ImportRule>& rule)
{
    Status status;
    Job::runHere(exportRuleJob(entry, [&status](const Status& exported) { status = exported; }, rule));
    return status;
}

std::unique_ptr<Job> Workbench::exportRuleJob(const QString& entry, std::function<void(const Status&)> done,
                                              const std::optional<ImportRule>& rule)
{
    // The callback is called before this method returns and no box is shown, so the caller has to
    // pass the reason on.
    if (m_sources.entries().isEmpty()) {
        if (done)
            done(fail(u"没有数据源"_s));
        return nullptr;
    }
    struct Outcome
    {
        Status written;
        bool told = false; // the user hears of it: the rule file was written, or why not
    };
    auto outcome = std::make_shared<Outcome>();
    // Without a rule of its own the export takes the window's current one, copied now, so later
    // edits do not reach the file.
    return makeJob(
        [outcome, entry, rule = rule.value_or(m_rule), appFolder = m_appFolder](Job& job) {
            // A folder that cannot be made is noted but does not end the export. The write below
            // is still tried and brings its own error.
            if (const Status made = korvesta::makeFolders(plugFolder(appFolder)); !made)
                job.say(TaskKind::Failed, made.error());
            if (!SourceEntry::hasNote(entry)) {
                outcome->written = fail(u"不是网址数据源 "_s + entry);
                return;
            }
            outcome->told = true;
            // A note that would leave the plug folder writes nothing; the message comes all the same.
            if (const QString note = SourceEntry::note(entry); isSafeRuleName(note))
                outcome->written = writeTextFile(ruleFilePath(appFolder, note), ruleFileText(rule));
        },
        [this, outcome, entry, done = std::move(done)](bool) -> std::unique_ptr<Job> {
            if (outcome->told) {
                // the writer names the file and the reason
                m_prompter->inform(outcome->written ? u"导出配置 "_s + SourceEntry::note(entry)
                                                    : outcome->written.error());
            }
            if (done)
                done(outcome->written);
            return nullptr;
        });
}

void Workbench::openWebDialog()
{
    // The fields are cleared directly, with one signal for all of them, so no check or preview
    // runs in between. Separators and indexes are not cleared and carry over to the new source.
    m_rule.contentStart.clear();
    m_rule.contentEnd.clear();
    m_rule.timeStart.clear();
    m_rule.timeEnd.clear();
    m_rule.fixedTime.clear();
    m_rule.filterPattern.clear();
    // A new web source starts from a rule file or from nothing: another source's headers, JSON
    // path or file encoding would make it fail where nothing shows why.
    m_rule.requestHeaders.clear();
    m_rule.jsonPath.clear();
    m_rule.fileEncoding.clear();
    emit ruleChanged();
    m_webAddress = QString::fromUtf16(kAddressPrefix);
    m_webNote.clear();
    emit webDialogChanged();
}

void Workbench::copyRule(const QString& entry)
{
    // An entry without a note leaves the dialog as it was. For the others only the address and the
    // note are copied; the rule is not touched here.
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
    // The first item of the picker is not a rule file. Choosing it, or a file that cannot be read,
    // changes nothing and says nothing.
    if (name == QString::fromUtf16(kPickerFirstItem))
        return;
    const std::optional<RuleFileContent> content = readRuleFile(m_appFolder, name);
    if (!content)
        return;
    // Worked out on a copy, so the setters can still see which separators and indexes differ from
    // the current ones. Applied to m_rule directly, every field would already be equal and their
    // checks would be skipped.
    ImportRule loaded = m_rule;
    applyRuleFile(*content, loaded);
    // the boxes' own checks run on the separators and indexes; the rest is taken below
    if (content->hasFields)
        setSeparatorsAndIndexes(loaded);
    m_rule = loaded;
    emit ruleChanged();
    m_webAddress = content->address;
    m_webNote = content->note;
    emit webDialogChanged();
}

bool Workbench::addWebSource(bool* saved)
{
    bool added = false;
    Job::runHere(addWebSourceJob(&added, [saved](bool stored) {
        if (saved)
            *saved = stored;
    }));
    return added;
}

// added is set before this returns, whereas done comes when saving ends. It is not called when the
// address or note is refused or a replacement is declined, so a caller should look at added first.
std::unique_ptr<Job> Workbench::addWebSourceJob(bool* added, std::function<void(bool saved)> done)
{
    *added = false;
    const Result<QString> made = webSourceEntry(m_webNote, m_webAddress);
    if (!made) {
        m_prompter->inform(made.error());
        return nullptr;
    }
    const QString& entry = *made;
    const std::optional<Status> listed = m_sources.addWebEntry(entry);
    if (!listed)
        return nullptr;
    *added = true;
    // The source has to be set before saving, because saveRuleJob copies m_rule at once and stores
    // the rule for the source it names.
    setSource(entry);
    return saveRuleJob([listed = *listed, done = std::move(done)](const Status& saved) {
        // Reports true only when both the rule and the list file were written. A list file that
        // failed does not keep the rule from being saved.
        if (done)
            done(saved.ok() && listed.ok());
    });
}

} // namespace korvesta
