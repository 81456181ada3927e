#include "Commands.h"
#include "Session.h"

#include "app/Files.h"
#include "extract/TextNumber.h"
#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"

#include <QDir>

#include <cmath>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class CreateNumberCommand final : public Command
{
public:
    QString name() const override { return u"create-number"_s; }
    QString summary() const override { return u"create a data number in TongDaXin's catalogue"_s; }
    QString synopsis() const override { return u"[ENTRY] --type string|series [--name NAME] [--number N]"_s; }
    QString details() const override
    {
        return u"The name is --name, else the note of a web ENTRY (the text between 【 and 】).\n"
               u"The number is --number, else the lowest free one. TongDaXin shows a new number\n"
               u"after it is started again."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"type"_s, u"string (text per stock and day) or series (a number per stock and day)"_s, u"KIND"_s},
                {u"name"_s, u"the name of the data number"_s, u"NAME"_s},
                {u"number"_s, u"the number, 1 to 65535"_s, u"N"_s}};
    }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        const QString type = args.value(u"type"_s).value_or(QString());
        if (type != u"string" && type != u"series")
            return usageError(io, *this, u"--type must be string or series"_s);
        int requested = -1;
        if (const auto number = args.value(u"number"_s)) {
            const double value = isNumberText(*number) ? leadingNumber(*number) : 0;
            if (value < 1 || std::nearbyint(value) > 65535)
                return usageError(io, *this, u"请输入一个有效的数字: --number "_s + *number);
            requested = int(std::nearbyint(value));
        }

        // A first number is created where there is no catalogue yet, so the start-up's complaint
        // about a missing one is no news here.
        QString quiet;
        QTextStream startUpMessages(&quiet);
        Session session(globals, io, startUpMessages);
        QString name = args.value(u"name"_s).value_or(QString());
        if (name.isEmpty()) {
            if (args.positional.isEmpty())
                return usageError(io, *this, u"give --name NAME, or a web ENTRY whose note names it"_s);
            const auto entry = session.resolve(args.positional.first(), io);
            if (!entry)
                return entry.errorKind();
            if (!SourceEntry::isWeb(*entry) || SourceEntry::note(*entry).isEmpty())
                return usageError(io, *this, u"this entry has no note to name the number: give --name NAME"_s);
            name = SourceEntry::note(*entry);
        }

        Workbench& bench = session.bench;
        CreateRequest request;
        request.tdxFolder = bench.tdxPath();
        request.appFolder = bench.appFolder();
        request.name = name;
        request.kind = type == u"string" ? DataKind::String : DataKind::Series;
        request.requested = requested;
        request.listed = bench.catalogue().entries();
        request.now = bench.now().time();
        request.waiting = [&io](const QString& message) {
            io.err << message << "\n";
            io.err.flush();
        };
        const Result<int, CreateFailure> created = createDataNumber(request);
        if (created) {
            io.out << QStringList{u"创建数据名："_s + name, u"数据号："_s + QString::number(*created),
                                  request.kind == DataKind::String ? u"类型：字符串"_s : u"类型：序列"_s, u"请重新登录通达信。"_s}
                          .join(u"\r\n"_s)
                   << "\n";
            return kSuccess;
        }
        // A catalogue of part-entries is named as such, as the window names it.
        const QString path = catalogueFilePath(request.tdxFolder);
        const bool failed = created.errorKind() == CreateFailure::Failed;
        if (const Result<CatalogueRead> read = readCatalogue(path); failed && read && read->partialEntry) {
            io.out << "创建失败 " << name << ' ' << partialCatalogueMessage(path, read->size) << "\n";
            return kFailure;
        }
        if (failed) {
            io.out << "创建数据名 " << name << " 发生错误，请检查后重新操作。\n";
            io.err << created.error() << "\n";
            return kFailure;
        }
        io.out << created.error() << "\n"; // the refusal's own message
        for (const DataNumber& listed : request.listed) {
            if (listed.name == name)
                io.err << "the name " << name << " is data number " << listed.number << "\n";
            else if (listed.number == requested)
                io.err << "data number " << requested << " is taken by " << listed.name << "\n";
        }
        return kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeCreateNumberCommand()
{
    return std::make_unique<CreateNumberCommand>();
}

} // namespace korvesta::cli
