#include "Commands.h"

#include "Workbench.h"
#include "app/Ini.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

QString decodeNotation(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\\' || i + 1 == text.size()) {
            result += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == u'r')
            result += u'\r';
        else if (next == u'n')
            result += u'\n';
        else if (next == u't')
            result += u'\t';
        else if (next == u'\\')
            result += u'\\';
        else
            result += c, result += next;
    }
    return result;
}

QString encodeNotation(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            result += u"\\\\"_s;
        else if (c == u'\r')
            result += u"\\r"_s;
        else if (c == u'\n')
            result += u"\\n"_s;
        else if (c == u'\t')
            result += u"\\t"_s;
        else
            result += c;
    }
    return result;
}

namespace {

// Messages go to their stream; questions are answered by --yes (or a preset answer) and
// printed with the answer on stderr.
class CliPrompter final : public Prompter
{
public:
    CliPrompter(QTextStream& messages, QTextStream& err, bool yes) : m_messages(messages), m_err(err), m_yes(yes) {}
    void inform(const QString& text) override { m_messages << text << "\n"; }
    bool ask(const QString& text) override
    {
        const bool answer = m_answers.contains(text) ? m_answers.value(text) : m_yes;
        m_err << text << "\n" << (answer ? "→ 是" : "→ 否") << "\n";
        return answer;
    }
    std::optional<QString> input(const QString& prompt, const QString&) override
    {
        m_err << prompt << "\n";
        return m_input;
    }
    void presetAnswer(const QString& question, bool answer) { m_answers.insert(question, answer); }
    void presetInput(const std::optional<QString>& text) { m_input = text; }

private:
    QTextStream& m_messages;
    QTextStream& m_err;
    bool m_yes;
    QHash<QString, bool> m_answers;
    std::optional<QString> m_input;
};

// One Workbench per command, started as the window starts.
struct Session
{
    Session(const Globals& globals, Io& io) : Session(globals, io, io.err) {}
    Session(const Globals& globals, Io& io, QTextStream& messages)
        : prompter(messages, io.err, globals.yes), bench(globals.appFolder, prompter)
    {
        bench.startUp(globals.tdxFolder);
    }
    CliPrompter prompter;
    Workbench bench;
};

bool isFailureLine(const QString& line)
{
    static const QStringList prefixes = {u"导入失败 "_s, u"数据错误 "_s,  u"错误行:"_s,       u"备份文件出错 "_s,
                                         u"文件不存在 "_s, u"写入失败 "_s, u"创建目录出错 "_s};
    for (const QString& prefix : prefixes) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// What a test import leaves: the record lines on stdout, the task lines on stderr.
void printRecordsAndTasks(const Workbench& bench, Io& io)
{
    for (const QString& line : bench.records())
        io.out << line << "\n";
    for (const QString& line : bench.taskLog())
        io.err << line << "\n";
}

int usageError(Io& io, const Command& command)
{
    io.err << "usage: korvesta-cli " << command.usage() << "\n";
    return 2;
}

// Takes "--name VALUE" out of args.
std::optional<QString> takeOption(QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

bool takeFlag(QStringList& args, const QString& name)
{
    return args.removeAll(name) > 0;
}

class TestCommand final : public Command
{
public:
    QString name() const override { return u"test"_s; }
    QString usage() const override { return u"test ENTRY                  test import of one source"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (args.size() != 1)
            return usageError(io, *this);
        Session session(globals, io);
        session.bench.selectSource(args.first());
        const bool ran = session.bench.testImport();
        printRecordsAndTasks(session.bench, io);
        return ran ? 0 : 1;
    }
};

class RefreshStocksCommand final : public Command
{
public:
    QString name() const override { return u"refresh-stocks"_s; }
    QString usage() const override { return u"refresh-stocks [--force]    download the stock list when due"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        const bool force = takeFlag(args, u"--force"_s);
        if (!args.isEmpty())
            return usageError(io, *this);
        Session session(globals, io);
        switch (session.bench.refreshStockList(force)) {
        case RefreshOutcome::Disabled:
            io.err << "no stock list service is set ([设置] stockListServer)\n";
            return 0;
        case RefreshOutcome::Current:
            io.out << "stock list is current\n";
            return 0;
        case RefreshOutcome::NoData:
            io.err << "the stock list service sent no stock list\n";
            return 1;
        case RefreshOutcome::Written:
            io.out << "stock list written\n";
            return 0;
        case RefreshOutcome::WriteFailed:
            io.err << "stock.dat could not be written\n";
            return 1;
        }
        return 1;
    }
};

class ListCommand final : public Command
{
public:
    QString name() const override { return u"list"_s; }
    QString usage() const override { return u"list                        the source list"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (!args.isEmpty())
            return usageError(io, *this);
        Session session(globals, io);
        for (const QString& entry : session.bench.sourceEntries())
            io.out << entry << "\n";
        return 0;
    }
};

class ImportCommand final : public Command
{
public:
    QString name() const override { return u"import"_s; }
    QString usage() const override { return u"import --all | ENTRY...     batch import of the ticked sources"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        const bool all = takeFlag(args, u"--all"_s);
        if (all == !args.isEmpty())
            return usageError(io, *this);
        Session session(globals, io);
        Workbench& bench = session.bench;
        const QStringList entries = bench.sourceEntries();
        if (all) {
            for (int i = 0; i < entries.size(); ++i)
                bench.setTicked(i, true);
        }
        for (const QString& entry : args) {
            const qsizetype at = entries.indexOf(entry);
            if (at < 0) {
                io.err << "korvesta-cli: not in the source list: " << entry << "\n";
                return 2;
            }
            bench.setTicked(int(at), true);
        }
        bench.batchImport();
        bool failed = false;
        for (const QString& line : bench.taskLog()) {
            io.out << line << "\n";
            failed = failed || isFailureLine(line);
        }
        return failed ? 1 : 0;
    }
};

class CatalogueCommand final : public Command
{
public:
    QString name() const override { return u"catalogue"_s; }
    QString usage() const override { return u"catalogue                   TongDaXin's data numbers"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (!args.isEmpty())
            return usageError(io, *this);
        Session session(globals, io);
        for (const DataNumber& entry : session.bench.catalogue())
            io.out << entry.number << '\t' << (entry.isString() ? u"字符串"_s : u"序列"_s) << '\t' << entry.name
                   << "\n";
        return 0;
    }
};

class CreateNumberCommand final : public Command
{
public:
    QString name() const override { return u"create-number"_s; }
    QString usage() const override
    {
        return u"create-number ENTRY --type string|series [--number N]   new data number named by the note"_s;
    }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        const auto type = takeOption(args, u"--type"_s);
        const auto number = takeOption(args, u"--number"_s);
        if (args.size() != 1 || !type || (*type != u"string" && *type != u"series"))
            return usageError(io, *this);
        Session session(globals, io);
        // The outcome is this command's result, so it goes to stdout.
        CliPrompter result(io.out, io.err, globals.yes);
        result.presetAnswer(u"是否手动输入一个数据号"_s, number.has_value());
        result.presetInput(number);
        Workbench& bench = session.bench;
        bench.setPrompter(result);
        const qsizetype before = bench.catalogue().size();
        bench.createDataNumber(args.first(), *type == u"string" ? DataKind::String : DataKind::Series);
        return bench.catalogue().size() > before ? 0 : 1;
    }
};

class AddSourceCommand final : public Command
{
public:
    QString name() const override { return u"add-source"_s; }
    QString usage() const override { return u"add-source PATH...          add local files to the source list"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (args.isEmpty())
            return usageError(io, *this);
        Session session(globals, io);
        QStringList paths;
        // As a drop delivers them: absolute, in the system's own notation.
        for (const QString& path : args)
            paths << QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        const QStringList before = session.bench.sourceEntries();
        const Status saved = session.bench.dropFiles(paths);
        for (const QString& entry : session.bench.sourceEntries())
            io.out << entry << "\n";
        if (!saved)
            io.err << saved.error() << "\n";
        return saved && session.bench.sourceEntries() != before ? 0 : 1;
    }
};

class ShowRuleCommand final : public Command
{
public:
    QString name() const override { return u"show-rule"_s; }
    QString usage() const override { return u"show-rule ENTRY             the rule stored for a source"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (args.size() != 1)
            return usageError(io, *this);
        const ImportRule rule = loadRuleFromSettings(settingsFilePath(makeAppFolder(globals.appFolder)), args.first());
        for (const RuleKey& key : ruleKeys())
            io.out << QString::fromUtf16(key.key) << '=' << encodeNotation(rule.*key.field) << "\n";
        return 0;
    }
};

struct FieldOption
{
    const char16_t* option;
    Workbench::IndexBox box;
};

class SaveRuleCommand final : public Command
{
public:
    QString name() const override { return u"save-rule"_s; }
    QString usage() const override
    {
        return u"save-rule ENTRY [--list-sep T] [--data-sep T] [--data-name NAME] [--code I] [--time I] "
               u"[--string I] [--value I] [--start T] [--end T] [--filter T] [--time-start T] [--time-end T]"_s;
    }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (args.isEmpty())
            return usageError(io, *this);
        const QString entry = args.takeFirst();
        const auto listSep = takeOption(args, u"--list-sep"_s);
        const auto dataSep = takeOption(args, u"--data-sep"_s);
        const auto dataName = takeOption(args, u"--data-name"_s);
        const auto start = takeOption(args, u"--start"_s);
        const auto end = takeOption(args, u"--end"_s);
        const auto filter = takeOption(args, u"--filter"_s);
        const auto timeStart = takeOption(args, u"--time-start"_s);
        const auto timeEnd = takeOption(args, u"--time-end"_s);
        static const FieldOption indexOptions[] = {{u"--code", Workbench::IndexBox::Code},
                                                   {u"--time", Workbench::IndexBox::Time},
                                                   {u"--string", Workbench::IndexBox::String},
                                                   {u"--value", Workbench::IndexBox::Value}};
        std::vector<std::pair<Workbench::IndexBox, QString>> indexes;
        for (const FieldOption& o : indexOptions) {
            if (const auto value = takeOption(args, QString::fromUtf16(o.option)))
                indexes.emplace_back(o.box, *value);
        }
        if (!args.isEmpty())
            return usageError(io, *this);

        Session session(globals, io);
        Workbench& bench = session.bench;
        bench.selectSource(entry);
        if (dataName && !bench.selectDataNameByText(*dataName)) {
            io.err << "korvesta-cli: no data number is named " << *dataName << "\n";
            return 2;
        }
        if (listSep)
            bench.setListSeparator(decodeNotation(*listSep));
        if (dataSep)
            bench.setDataSeparator(decodeNotation(*dataSep));
        for (const auto& [box, value] : indexes)
            bench.setIndex(box, value);
        if (start)
            bench.setContentStart(decodeNotation(*start));
        if (end)
            bench.setContentEnd(decodeNotation(*end));
        if (filter)
            bench.setFilterPattern(decodeNotation(*filter));
        if (timeStart)
            bench.setTimeStart(decodeNotation(*timeStart));
        if (timeEnd)
            bench.setTimeEnd(decodeNotation(*timeEnd));
        const Status saved = bench.saveRule();
        printRecordsAndTasks(bench, io);
        return saved ? 0 : 1;
    }
};

class ExportRuleCommand final : public Command
{
public:
    QString name() const override { return u"export-rule"_s; }
    QString usage() const override { return u"export-rule ENTRY           write plug/NOTE.qel for a web source"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (args.size() != 1)
            return usageError(io, *this);
        Session session(globals, io);
        // The menu offers the command on listed web entries only.
        if (!session.bench.sourceEntries().contains(args.first()) || !SourceEntry::isWeb(args.first())) {
            io.err << "korvesta-cli: not a web entry of the source list: " << args.first() << "\n";
            return 2;
        }
        session.bench.selectSource(args.first());
        return session.bench.exportRule(args.first()) ? 0 : 1;
    }
};

class AddWebCommand final : public Command
{
public:
    QString name() const override { return u"add-web"_s; }
    QString usage() const override
    {
        return u"add-web NOTE ADDRESS [--rule-file NAME] [--data-name NAME]   add a web source with its rule"_s;
    }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        const auto ruleFile = takeOption(args, u"--rule-file"_s);
        const auto dataName = takeOption(args, u"--data-name"_s);
        if (args.size() != 2)
            return usageError(io, *this);
        Session session(globals, io);
        Workbench& bench = session.bench;
        bench.openWebDialog();
        if (ruleFile)
            bench.loadRuleFile(*ruleFile);
        if (dataName && !bench.selectDataNameByText(*dataName)) {
            io.err << "korvesta-cli: no data number is named " << *dataName << "\n";
            return 2;
        }
        bench.setWebNote(args.at(0));
        bench.setWebAddress(args.at(1));
        bool saved = false;
        const bool added = bench.addWebSource(&saved);
        printRecordsAndTasks(bench, io);
        return added && saved ? 0 : 1;
    }
};

class RuleFilesCommand final : public Command
{
public:
    QString name() const override { return u"rule-files"_s; }
    QString usage() const override { return u"rule-files                  the rule files the web dialog offers"_s; }
    int execute(const Globals& globals, QStringList args, Io& io) override
    {
        if (!args.isEmpty())
            return usageError(io, *this);
        CliPrompter prompter(io.err, io.err, globals.yes);
        Workbench bench(globals.appFolder, prompter);
        // The picker's first item is its caption, not a rule.
        const QStringList picker = bench.rulePicker();
        for (qsizetype i = 1; i < picker.size(); ++i)
            io.out << picker.at(i) << "\n";
        return 0;
    }
};

} // namespace

const std::vector<std::unique_ptr<Command>>& allCommands()
{
    static const auto commands = [] {
        std::vector<std::unique_ptr<Command>> list;
        list.push_back(std::make_unique<TestCommand>());
        list.push_back(std::make_unique<ListCommand>());
        list.push_back(std::make_unique<ImportCommand>());
        list.push_back(std::make_unique<CatalogueCommand>());
        list.push_back(std::make_unique<CreateNumberCommand>());
        list.push_back(std::make_unique<AddSourceCommand>());
        list.push_back(std::make_unique<ShowRuleCommand>());
        list.push_back(std::make_unique<SaveRuleCommand>());
        list.push_back(std::make_unique<ExportRuleCommand>());
        list.push_back(std::make_unique<AddWebCommand>());
        list.push_back(std::make_unique<RuleFilesCommand>());
        list.push_back(std::make_unique<RefreshStocksCommand>());
        return list;
    }();
    return commands;
}

} // namespace korvesta::cli
