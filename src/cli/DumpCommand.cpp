/*
 * Prints as CSV what is stored for one data number. execute() checks NUMBER and the CODEs before
 * it opens a session, looks the number up in the catalogue, and lets the kind found there choose
 * the reader. dumpSeries() goes through a folder of files named after stock codes, while
 * dumpStrings() filters the lines of a single text file. Records go to io.out and read failures to
 * io.err, so redirected output holds only CSV.
 */
#include "Commands.h"
#include "Session.h"

#include "app/Files.h"
#include "app/StockCodes.h"
#include "extract/TextNumber.h"
#include "tdx/DataCatalogue.h"
#include "tdx/RecordLines.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

class DumpCommand final : public Command
{
public:
    QString name() const override { return u"dump"_s; }
    QString summary() const override { return u"what TongDaXin reads for a data number, as CSV"_s; }
    QString synopsis() const override { return u"NUMBER [CODE...]"_s; }
    QString details() const override
    {
        return u"Series data prints code,date,value, one line per stored record in the order of the\n"
               u"file; string data prints code,text,value from extern_user.txt. CODEs (six digits)\n"
               u"limit the output to those stocks. The value has three decimals, as TongDaXin shows it."_s;
    }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return -1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        QStringList codes = args.positional;
        // Needs at least one argument, as minArguments() states. What stays in codes is the stock
        // filter, and an empty list lets every stock through.
        const QString numberText = codes.takeFirst();
        if (!isNumberText(numberText) || leadingNumber(numberText) < 1)
            return usageError(io, *this, u"NUMBER is a data number, not '"_s + numberText + u"'"_s);
        for (const QString& code : codes) {
            if (!isStockCode(code))
                return usageError(io, *this, u"a CODE has six digits, not '"_s + code + u"'"_s);
        }
        Session session(globals, io);
        const int number = int(leadingNumber(numberText));
        const DataNumber* entry = nullptr;
        // The loop does not stop at a match, so of two entries with the same number the last one
        // counts.
        for (const DataNumber& candidate : session.bench.catalogue().entries()) {
            if (candidate.number == number)
                entry = &candidate;
        }
        if (!entry) {
            io.err << "korvesta-cli dump: no data number " << number
                   << " in the catalogue (see 'korvesta-cli catalogue')\n";
            return kFailure;
        }
        const QString tdx = session.bench.tdxPath();
        return entry->isString() ? dumpStrings(tdx, number, codes, io) : dumpSeries(tdx, number, codes, io);
    }

private:
    static int dumpSeries(const QString& tdx, int number, const QStringList& codes, Io& io)
    {
        // The header goes out before a file is looked for, so a number without stored records
        // still gives a CSV with its header line, and kSuccess.
        io.out << "code,date,value\n";
        const QDir folder(seriesFolder(tdx, number));
        // One digit, an underscore and the six-digit code: 0_000001.dat gives 000001. Only the
        // code is captured, so files that differ in the first digit alone pass the same CODE
        // filter and print the same code.
        static const QRegularExpression name(u"^[0-9]_([0-9]{6})\\.dat$"_s);
        bool failed = false;
        // Sorted by file name, which puts the leading digit before the stock code.
        for (const QFileInfo& file : folder.entryInfoList({u"*.dat"_s}, QDir::Files, QDir::Name)) {
            const QRegularExpressionMatch match = name.match(file.fileName());
            if (!match.hasMatch() || (!codes.isEmpty() && !codes.contains(match.captured(1))))
                continue;
            const Result<SeriesRead> read = readSeries(file.filePath());
            if (!read) {
                io.err << read.error() << "\n"; // it names the file
                // One unreadable file does not end the dump: the others are still printed, and the
                // exit code tells of the failure at the end.
                failed = true;
                continue;
            }
            for (const SeriesRecord& record : read->records)
                io.out << match.captured(1) << ',' << record.date << ',' << threeDecimals(record.value())
                       << "\n";
        }
        return failed ? kFailure : kSuccess;
    }

    static int dumpStrings(const QString& tdx, int number, const QStringList& codes, Io& io)
    {
        io.out << "code,text,value\n";
        const QString path = stringDataPath(tdx);
        // A missing file counts as no string data: the header alone is printed, and the command
        // succeeds.
        if (!fileExists(path))
            return kSuccess;
        // Compared as text with the third field, in plain decimal form: for number 7 a field 7
        // matches and 07 does not.
        const QString wanted = QString::number(number);
        const Result<QString> read = readWholeFile(path);
        if (!read) {
            io.err << read.error() << "\n";
            return kFailure;
        }
        // held here: a range-for keeps only the list alive, not a temporary text the views are into
        const QString& content = *read;
        for (QStringView line : QStringView(content).split(u'\n')) {
            // TongDaXin writes CR LF; a file saved by an editor may end its lines in LF alone
            if (line.endsWith(u'\r'))
                line.chop(1);
            // market|code|number|text|value; the text may hold a bar, the value cannot
            const QList<QStringView> fields = line.split(u'|');
            // The size is tested first, so fields[2] is not reached on a short line, such as the
            // empty piece after the last line break.
            if (fields.size() < 5 || fields[2] != wanted)
                continue;
            const QString code = fields[1].toString();
            if (!codes.isEmpty() && !codes.contains(code))
                continue;
            // The text is cut from the line itself, as split() breaks it at its own bars. In
            // 0|600000|12|a|b|3.500 it starts at 1 + 6 + 2 + 3 = 12, the 3 being the bars before
            // it. The last bar is at 15, so the value starts at 16 and the text is the 3
            // characters a|b.
            const qsizetype textStart = fields[0].size() + fields[1].size() + fields[2].size() + 3;
            const qsizetype valueStart = line.lastIndexOf(u'|') + 1;
            const QString text = line.sliced(textStart, valueStart - 1 - textStart).toString();
            io.out << csvField(code) << ',' << csvField(text) << ',' << line.sliced(valueStart) << "\n";
        }
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeDumpCommand()
{
    return std::make_unique<DumpCommand>();
}

} // namespace korvesta::cli
