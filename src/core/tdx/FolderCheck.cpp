/*
 * Checks a TongDaXin folder's data number catalogue, series files and string data against how
 * TongDaXin reads them, and mends series order, repeated dates and hidden string lines.
 * checkTdxFolder gathers problems in a fixed order: the catalogue, its folders, the series files
 * side by side, then the string data. The repairable flag that the checks set decides which files
 * repairTdxFolder rewrites. A repair takes the folder lock, runs the same check again, computes
 * new bytes for each marked file, backs up the old bytes into a new restore point, and only then
 * replaces the files. A last check, still under the lock, tells what is left for the user.
 */
#include "tdx/FolderCheck.h"

#include "app/BatchWriter.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "app/Parallel.h"
#include "extract/TimeText.h"
#include "tdx/DataCatalogue.h"
#include "tdx/RestorePoint.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

using Kind = FolderProblem::Kind;

// The shared effect of the catalogue problems that cost the user every data number: a part-entry,
// a name without an end, an empty name and an unknown kind. Wide and doubled numbers have texts of
// their own.
const QString kCatalogueRefused = u"通达信不读取整个数据号文件，所有自定义数据都不显示"_s;

// A problem is not repairable unless the caller says so. Passing true makes repairTdxFolder
// rewrite the file at path, so it fits only what repairSeries or repairStringData can mend.
FolderProblem problem(Kind kind, const QString& path, const QString& what, const QString& effect,
                      bool repairable = false)
{
    return FolderProblem{kind, path, what, effect, repairable};
}

// A reader's reason without what comes up to the path it names, since the problem names the file.
QString reasonOnly(const QString& error, const QString& path)
{
    // The space after the path is part of the search, so an error must name the file in native
    // separators with a space behind it, as partialCatalogueMessage does. An error without that
    // text is returned whole.
    const QString named = QDir::toNativeSeparators(path) + u' ';
    const qsizetype at = error.indexOf(named);
    return at < 0 ? error : error.sliced(at + named.size());
}

// Stands in for the whole check of a file that could not be read, so one bad file does not end the
// check of the others.
FolderProblem unreadable(const QString& path, const QString& error)
{
    return problem(Kind::Unreadable, path, u"无法读取："_s + reasonOnly(error, path), u"无法检查通达信如何读取它"_s);
}

// Counts from 1 and shows the number as TongDaXin reads it: index 0 with a stored number of 65537
// is labelled item 1, number 65537, although this program reads it as 1.
QString entryLabel(qsizetype index, const DataNumber& entry)
{
    return u"第 %1 项（数据号 %2）"_s.arg(index + 1).arg(entry.storedNumber);
}

// Indexes 0 and 4 become "1、5".
QString placesText(const QList<qsizetype>& indexes)
{
    QStringList places;
    for (const qsizetype index : indexes)
        places.append(QString::number(index + 1));
    return places.join(u'、');
}

// Appends to out, and one entry may add several problems. A part-entry at the end does not stop
// the whole entries before it from being checked. Nothing found here is repairable.
void checkCatalogue(const QString& path, const CatalogueRead& read, QList<FolderProblem>& out)
{
    if (read.partialEntry)
        out.append(problem(Kind::CatalogueLength, path,
                           u"长度 %1 字节，不是 60 字节的整数倍"_s.arg(read.size), kCatalogueRefused));
    // Kept in the order of their first entry, so the same file always reads the same.
    std::map<qint32, QList<qsizetype>> byNumber;
    QHash<QString, QList<qsizetype>> byName;
    // Each name once, in file order. A QHash gives no dependable order, so walking byName itself
    // could change the report from run to run.
    QStringList names;
    for (qsizetype i = 0; i < read.entries.size(); ++i) {
        const DataNumber& entry = read.entries.at(i);
        if (!entry.nameEnds)
            out.append(problem(Kind::NameWithoutEnd, path,
                               entryLabel(i, entry) + u"的名称占满 48 字节，没有结束的零字节"_s, kCatalogueRefused));
        else if (entry.name.isEmpty())
            out.append(problem(Kind::EmptyName, path, entryLabel(i, entry) + u"没有名称"_s, kCatalogueRefused));
        // The kind is read from four bytes, so an entry with the type byte 1 and a 1 in the byte
        // after it has kind 257 and is told, even though its type is 1.
        if (entry.storedKind > 1)
            out.append(problem(Kind::UnknownKind, path,
                               entryLabel(i, entry) + u"的类型是 %1，不是 0（字符串）或 1（序列）"_s.arg(entry.storedKind),
                               kCatalogueRefused));
        // number keeps only the low 16 bits: a stored 65537 becomes 1, and a stored -1 becomes
        // 65535.
        if (entry.storedNumber != entry.number)
            out.append(problem(Kind::WideNumber, path,
                               entryLabel(i, entry) + u"超出 65535，本程序读作数据号 %1"_s.arg(entry.number),
                               u"通达信与本程序看到的不是同一个数据号"_s));
        // Grouped by the stored number, so 1 and 65537 are not doubled here: TongDaXin sees two
        // different numbers.
        byNumber[entry.storedNumber].append(i);
        // Entries without a name are left out, or several of them would also be told as sharing
        // one name.
        if (!entry.name.isEmpty()) {
            if (!byName.contains(entry.name))
                names.append(entry.name);
            byName[entry.name].append(i);
        }
    }
    for (const auto& [number, indexes] : byNumber) {
        if (indexes.size() > 1)
            out.append(problem(Kind::DoubledNumber, path,
                               u"数据号 %1 出现在第 %2 项"_s.arg(number).arg(placesText(indexes)),
                               u"通达信中这几个数据名显示同一份数据"_s));
    }
    for (const QString& name : std::as_const(names)) {
        const QList<qsizetype>& indexes = byName[name];
        if (indexes.size() > 1)
            out.append(problem(Kind::DoubledName, path, u"数据名 %1 出现在第 %2 项"_s.arg(name, placesText(indexes)),
                               u"通达信中同名的数据无法区分"_s));
    }
}

// One series file's records against what TongDaXin's reader expects of them.
QList<FolderProblem> checkSeries(const QString& path, const SeriesRead& read)
{
    QList<FolderProblem> out;
    const QList<SeriesRecord>& records = read.records;
    // Also decides whether the order and repeat problems below are repairable, because
    // repairSeries turns away a file with a part-record. A file of 20 bytes has 4 that do not fill
    // a record.
    const bool whole = read.bytes.size() % 8 == 0;
    if (!whole)
        out.append(problem(Kind::SeriesLength, path,
                           u"长度 %1 字节，不是 8 字节的整数倍"_s.arg(read.bytes.size()),
                           u"通达信读不到末尾的 %1 字节；导入不会改写这个文件"_s.arg(read.bytes.size() % 8)));

    // How many records break a rule, and the first of them.
    struct Tally
    {
        qsizetype count = 0;
        // -1 until something is added, so it may serve as an index only after count has been
        // tested.
        qsizetype first = -1;
        void add(qsizetype i)
        {
            if (count++ == 0)
                first = i;
        }
    };
    Tally descents, badDates, badValues;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SeriesRecord& record = records.at(i);
        // Equal dates are no descent; the repeat check below deals with them. For the dates
        // 20240103, 20240105, 20240104 the descent is at index 2, shown as record 3. An index
        // found here is at least 1, so the message can look at the record before it.
        if (i > 0 && record.date < records.at(i - 1).date)
            descents.add(i);
        if (!isCalendarDay(record.date))
            badDates.add(i);
        if (!std::isfinite(record.value()))
            badValues.add(i);
    }
    if (descents.count > 0)
        out.append(problem(Kind::SeriesOrder, path,
                           u"日期不是递增的：第 %1 条 %2 排在 %3 之后（共 %4 处）"_s.arg(descents.first + 1)
                               .arg(records.at(descents.first).date)
                               .arg(records.at(descents.first - 1).date)
                               .arg(descents.count),
                           u"通达信按递增的日期往后读，排错位置的记录可能不显示"_s, whole));

    // Doubled dates stand together once the dates are in order.
    std::vector<quint32> dates;
    dates.reserve(size_t(records.size()));
    for (const SeriesRecord& record : records)
        dates.push_back(record.date);
    // Only the copy is sorted. records stays in file order, since the messages give positions in
    // the file.
    if (descents.count > 0)
        std::sort(dates.begin(), dates.end());
    qsizetype doubledDates = 0;
    quint32 firstDoubled = 0;
    qsizetype firstCount = 0;
    // Walks the dates run by run, i at the start of a run and j just past it. Days 1, 1, 1, 2, 3,
    // 3 give two doubled dates, the first being 1 with three records.
    for (size_t i = 0; i < dates.size();) {
        size_t j = i + 1;
        while (j < dates.size() && dates[j] == dates[i])
            ++j;
        // The right side of the && runs only for a run longer than one, so doubledDates counts
        // just the doubled dates, and the first of them is the one remembered.
        if (j - i > 1 && doubledDates++ == 0) {
            firstDoubled = dates[i];
            firstCount = qsizetype(j - i);
        }
        i = j;
    }
    if (doubledDates > 0)
        out.append(problem(Kind::SeriesRepeat, path,
                           u"日期 %1 有 %2 条记录（共 %3 个日期重复）"_s.arg(firstDoubled).arg(firstCount).arg(doubledDates),
                           u"通达信只显示一个日期的第一条记录"_s, whole));
    // what is given the first such record, its date and how many there are
    const auto tellFirst = [&](Kind kind, const Tally& tally, const QString& what, const QString& effect) {
        // Passes no repairable flag: sorting and dropping repeats cannot mend a wrong date or
        // value, so both stay with the user.
        if (tally.count > 0)
            out.append(problem(kind, path,
                               what.arg(tally.first + 1).arg(records.at(tally.first).date).arg(tally.count), effect));
    };
    tellFirst(Kind::SeriesDate, badDates, u"第 %1 条的日期 %2 不是日历上的日子（共 %3 条）"_s,
             u"通达信对不上任何一天，不显示这些记录"_s);
    tellFirst(Kind::SeriesValue, badValues, u"第 %1 条（日期 %2）的数值不是有限的数（共 %3 条）"_s,
             u"通达信在公式中得到无效的数值"_s);
    if (const std::optional<ShownRecords> shown = recordsPastShown(read.bytes))
        out.append(problem(Kind::SeriesPoints, path,
                           u"有 %1 条记录，超过 %2 条"_s.arg(shown->held).arg(kTdxShownRecords),
                           u"通达信在公式中只读取最新的 %1 条，从 %2 起"_s.arg(kTdxShownRecords).arg(shown->firstShownDate)));
    return out;
}

// One line of extern_user.txt: its bytes without the line end, and where the next one starts.
struct StringDataLine
{
    qsizetype start = 0;
    qsizetype size = 0; // without CR LF or LF
    qsizetype end = 0;  // after its LF
};

// Each line's end is the next one's start, so the spans cover every byte and withoutHiddenLines
// can rebuild the file from them. "ab\r\ncd" gives start 0, size 2, end 4, then start 4, size 2,
// end 6. Empty bytes give no lines.
QList<StringDataLine> stringDataLines(const QByteArray& bytes)
{
    QList<StringDataLine> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        if (lf < 0)
            lf = bytes.size();
        // The test against start keeps an empty line from looking at the byte before it, which
        // belongs to the previous line or lies before the buffer.
        const qsizetype size = lf > start && bytes.at(lf - 1) == '\r' ? lf - 1 - start : lf - start;
        lines.append({start, size, end});
        start = end;
    }
    return lines;
}

// For each line, the line before it that TongDaXin finds first for its key, or -1.
QList<qsizetype> hidingLines(const QByteArray& bytes, const QList<StringDataLine>& lines)
{
    // Lines with the keys A, B, A, A give -1, -1, 0, 0.
    QList<qsizetype> hiding(lines.size(), -1);
    QHash<StringLineKey, qsizetype> first;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // what TongDaXin's buffer holds of the line
        const QByteArrayView read =
            QByteArrayView(bytes).sliced(lines[i].start, std::min(lines[i].size, kMaxStringLineBytes));
        const std::optional<StringLineKey> key = stringLineKey(read);
        // A line without a key neither hides another nor is hidden, so a repair keeps it.
        if (!key)
            continue;
        const auto known = first.constFind(*key);
        // The first line of a key is never replaced in the hash, so later ones all point to it and
        // not to each other.
        if (known == first.cend())
            first.insert(*key, i);
        else
            hiding[i] = *known;
    }
    return hiding;
}

// "0|000001|7|…": the key fields a line begins with, as the reader sees them.
QString keyText(const QByteArray& bytes, const StringDataLine& line)
{
    const QByteArrayView text = QByteArrayView(bytes).sliced(line.start, line.size);
    qsizetype at = -1;
    // Stops after the third bar and keeps it. A line with fewer bars is returned whole, without
    // the ellipsis.
    for (int bar = 0; bar < 3; ++bar) {
        at = text.indexOf('|', at + 1);
        if (at < 0)
            return fromGbk(text);
    }
    return fromGbk(text.first(at + 1)) + u'…';
}

// A line can be both too long and hidden, and is then told twice. Only hiding is repairable, as it
// is mended by dropping a line that TongDaXin does not use.
QList<FolderProblem> checkStringData(const QString& path, const QByteArray& bytes)
{
    QList<FolderProblem> out;
    const QList<StringDataLine> lines = stringDataLines(bytes);
    const QList<qsizetype> hiding = hidingLines(bytes, lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].size > kMaxStringLineBytes)
            out.append(problem(Kind::LongStringLine, path,
                               // in one pass: the line's own text may hold a "%3"
                               u"第 %1 行 %2 有 %3 字节，超过 %4 字节"_s.arg(
                                   QString::number(i + 1), keyText(bytes, lines[i]), QString::number(lines[i].size),
                                   QString::number(kMaxStringLineBytes)),
                               u"通达信把它读成两条记录，第一条在第 %1 字节处截断"_s.arg(kMaxStringLineBytes)));
        if (hiding[i] >= 0)
            out.append(problem(Kind::HiddenStringLine, path,
                               u"第 %1 行 %2 与第 %3 行 %4 是同一只股票的同一个数据号"_s.arg(
                                   QString::number(i + 1), keyText(bytes, lines[i]), QString::number(hiding[i] + 1),
                                   keyText(bytes, lines[hiding[i]])),
                               u"通达信只读取第 %1 行，这一行不起作用"_s.arg(hiding[i] + 1), true));
    }
    return out;
}

// The bytes without the lines that an earlier line hides; how many went.
QByteArray withoutHiddenLines(const QByteArray& bytes, qsizetype* removed)
{
    // Uses the same two steps as checkStringData, so the lines removed are exactly those reported
    // as hidden.
    const QList<StringDataLine> lines = stringDataLines(bytes);
    const QList<qsizetype> hiding = hidingLines(bytes, lines);
    QByteArray kept;
    kept.reserve(bytes.size());
    *removed = 0;
    // A kept line is copied up to its end, with its own CR LF or LF, so the remaining lines stay
    // byte for byte as they were.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (hiding[i] >= 0)
            ++*removed;
        else
            kept += QByteArrayView(bytes).sliced(lines[i].start, lines[i].end - lines[i].start);
    }
    return kept;
}

// Used both to find the folders on disk and to build the names the catalogue expects, so the two
// can be compared as text.
const QString kSeriesFolderPrefix = u"signals_user_"_s;

// The entries of a folder whose names start and end so, by name. Matched here rather than by a
// name filter, which would run a regular expression on the job's worker for every name.
QFileInfoList entriesNamed(const QString& folder, QDir::Filters kind, QStringView start, QStringView end)
{
    // Sorting by name keeps the report in the same order between runs. An empty start or end
    // matches every name, and the comparison is case sensitive.
    QFileInfoList named;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(kind | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        if (name.startsWith(start) && name.endsWith(end))
            named.append(entry);
    }
    return named;
}

// The signals_user_ folders, by name.
QFileInfoList seriesFolders(const QString& signalsDir)
{
    return entriesNamed(signalsDir, QDir::Dirs, kSeriesFolderPrefix, {});
}

// Compares in both directions: folders that no entry claims, and series entries that have no
// folder.
QList<FolderProblem> checkFolders(const QString& signalsDir, const QList<DataNumber>& entries)
{
    QList<FolderProblem> out;
    // TongDaXin names a series number's folder by its number in decimal.
    QSet<QString> claimed;
    for (const DataNumber& entry : entries) {
        // Any kind but 0 claims a folder, while the loop below asks only kind 1 for one. An entry
        // of unknown kind thus does not make its folder look ownerless, nor is it told as lacking
        // one.
        if (entry.storedKind != 0)
            claimed.insert(kSeriesFolderPrefix + QString::number(entry.storedNumber));
    }
    QSet<QString> present;
    for (const QFileInfo& folder : seriesFolders(signalsDir)) {
        present.insert(folder.fileName());
        if (!claimed.contains(folder.fileName()))
            out.append(problem(Kind::FolderWithoutEntry, folder.filePath(),
                               u"数据号文件中没有以它为目录的序列数据号"_s, u"通达信不显示这个目录中的数据"_s));
    }
    for (const DataNumber& entry : entries) {
        const QString name = kSeriesFolderPrefix + QString::number(entry.storedNumber);
        if (entry.storedKind == 1 && !present.contains(name)) {
            out.append(problem(Kind::EntryWithoutFolder, signalsDir + u'/' + name,
                               u"序列数据号 %1（%2）没有这个数据目录"_s.arg(entry.storedNumber).arg(entry.name),
                               u"通达信中这个数据全部为空"_s));
            present.insert(name); // told once
        }
    }
    return out;
}

// Every series file of every signals_user_ folder, folder by folder, by name.
QStringList seriesFiles(const QString& signalsDir)
{
    // Hidden files are listed too, so they are checked like the others. The order of this list is
    // the order of the series problems in the report.
    QStringList files;
    for (const QFileInfo& folder : seriesFolders(signalsDir)) {
        for (const QFileInfo& file : entriesNamed(folder.filePath(), QDir::Files | QDir::Hidden, {}, u".dat"))
            files.append(file.filePath());
    }
    return files;
}

} // namespace

QString FolderProblem::line() const
{
    // Joined rather than filled in with arg, so a "%1" inside a path or a name stays plain text.
    return u"问题 "_s + QDir::toNativeSeparators(path) + u"："_s + what + u"。"_s + effect +
           (repairable ? u"（可自动修复）"_s : QString());
}

QString FolderProblem::kindName(Kind kind)
{
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new kind that lacks a name here. A value outside the enum gives an empty string.
    switch (kind) {
    case Kind::Unreadable: return u"unreadable"_s;
    case Kind::CatalogueLength: return u"catalogueLength"_s;
    case Kind::NameWithoutEnd: return u"nameWithoutEnd"_s;
    case Kind::EmptyName: return u"emptyName"_s;
    case Kind::UnknownKind: return u"unknownKind"_s;
    case Kind::WideNumber: return u"wideNumber"_s;
    case Kind::DoubledNumber: return u"doubledNumber"_s;
    case Kind::DoubledName: return u"doubledName"_s;
    case Kind::SeriesLength: return u"seriesLength"_s;
    case Kind::SeriesOrder: return u"seriesOrder"_s;
    case Kind::SeriesRepeat: return u"seriesRepeat"_s;
    case Kind::SeriesDate: return u"seriesDate"_s;
    case Kind::SeriesValue: return u"seriesValue"_s;
    case Kind::SeriesPoints: return u"seriesPoints"_s;
    case Kind::FolderWithoutEntry: return u"folderWithoutEntry"_s;
    case Kind::EntryWithoutFolder: return u"entryWithoutFolder"_s;
    case Kind::LongStringLine: return u"longStringLine"_s;
    case Kind::HiddenStringLine: return u"hiddenStringLine"_s;
    }
    return {};
}

// Counts problems, not files: a series file with both wrong order and doubled dates counts as two,
// though a repair rewrites it once.
qsizetype FolderCheck::repairable() const
{
    return std::count_if(problems.cbegin(), problems.cend(), [](const FolderProblem& p) { return p.repairable; });
}

QStringList FolderCheck::lines() const
{
    const QString folder = QDir::toNativeSeparators(tdxFolder);
    if (!hasSignals)
        return {u"不是通达信目录 "_s + folder + u"：没有 T0002\\signals"_s};
    QStringList out;
    for (const FolderProblem& p : problems)
        out.append(p.line());
    // The counts are filled into the last literal alone, before the joining, so a "%1" in the
    // folder's name is left as it is.
    if (problems.isEmpty())
        out.append(u"检查完成 "_s + folder + u"：通达信按原样读取全部数据"_s);
    else
        out.append(u"检查完成 "_s + folder + u"：%1 个问题，其中 %2 个可自动修复"_s.arg(problems.size()).arg(repairable()));
    return out;
}

// Has no failure of its own: what cannot be read becomes a problem in the list. It takes no lock,
// so repairTdxFolder can call it while holding one.
FolderCheck checkTdxFolder(const QString& tdxFolder)
{
    FolderCheck check;
    check.tdxFolder = cleanQtPath(toQtPath(tdxFolder));
    const QString signalsDir = signalsFolder(check.tdxFolder);
    check.hasSignals = QFileInfo(signalsDir).isDir();
    if (!check.hasSignals)
        return check;

    const QString cataloguePath = catalogueFilePath(check.tdxFolder);
    // A missing catalogue is read successfully with no entries, so it adds no problem itself, but
    // every signals_user_ folder present is then told as having no entry.
    const Result<CatalogueRead> catalogue = readCatalogue(cataloguePath);
    if (!catalogue)
        check.problems.append(unreadable(cataloguePath, catalogue.error()));
    else
        checkCatalogue(cataloguePath, *catalogue, check.problems);
    // An unread catalogue names no folder: its folders are not told as orphans then.
    if (catalogue)
        check.problems += checkFolders(signalsDir, catalogue->entries);

    const QStringList files = seriesFiles(signalsDir);
    std::vector<QList<FolderProblem>> found(size_t(files.size()));
    // Each index writes only its own slot of a vector sized beforehand, so the workers need no
    // lock. The slots are read right afterwards, so parallelFor must have finished every index
    // when it returns. Joining them in order keeps the report the same however the work was
    // divided.
    parallelFor(files.size(), [&](qsizetype i) {
        const Result<SeriesRead> read = readSeriesAsIs(files[i]);
        found[size_t(i)] = read ? checkSeries(files[i], *read) : QList<FolderProblem>{unreadable(files[i], read.error())};
    });
    for (const QList<FolderProblem>& problems : found)
        check.problems += problems;

    const QString stringPath = stringDataPath(check.tdxFolder);
    // A folder without string data is no problem, so a missing file is passed over.
    if (QFileInfo(stringPath).isFile()) {
        const Result<QByteArray> bytes = readFileBytes(stringPath, kMaxStringDataBytes);
        check.problems += bytes ? checkStringData(stringPath, *bytes)
                                : QList<FolderProblem>{unreadable(stringPath, bytes.error())};
    }
    return check;
}

// ----- repair

QStringList FolderRepair::lines() const
{
    // What was done comes first, then what failed, then what remains, with the summary last.
    QStringList out = repaired + failures;
    if (!left.hasSignals)
        return out + left.lines();
    // Takes the problems and not left.lines(), whose own closing summary would stand beside the
    // one built here.
    for (const FolderProblem& p : left.problems)
        out.append(p.line());
    const QString folder = QDir::toNativeSeparators(tdxFolder);
    QString summary = u"修复完成 "_s + folder + u"："_s;
    summary += repaired.isEmpty() ? u"没有修复任何文件"_s
                                  : u"修复了 %1 个文件，撤销上次导入可以恢复原样"_s.arg(repaired.size());
    if (!failures.isEmpty())
        summary += u"，%1 处失败"_s.arg(failures.size());
    summary += left.problems.isEmpty() ? u"；通达信按原样读取全部数据"_s
                                       : u"；%1 个问题需要手工处理"_s.arg(left.problems.size());
    out.append(summary);
    return out;
}

namespace {

// One file a repair replaces: its bytes before and after, and what was done to it.
struct FileRepair
{
    QString path;
    QByteArray before;
    QByteArray after;
    QString done;
};

// nullopt means either that the repair failed, with the reason added to failures, or that there is
// nothing to change. The file is read again because the check hands on its findings, not the
// bytes.
std::optional<FileRepair> repairSeries(const QString& path, QStringList& failures)
{
    const Result<SeriesRead> read = readSeriesAsIs(path);
    // The new bytes are made from the records alone, so a part-record at the end would be lost in
    // the rewrite.
    if (!read || read->bytes.size() % 8 != 0) {
        failures.append(u"修复失败 "_s + QDir::toNativeSeparators(path) + u' ' +
                        (read ? u"长度不是 8 的整数倍"_s : reasonOnly(read.error(), path)));
        return std::nullopt;
    }
    QList<SeriesRecord> records = read->records;
    // Has to be found before putInDateOrder changes the copy. Equal neighbours count as sorted, so
    // a file with only doubled dates is not said to have been put in order.
    const bool sorted = std::is_sorted(records.cbegin(), records.cend(),
                                       [](const SeriesRecord& a, const SeriesRecord& b) { return a.date < b.date; });
    if (putInDateOrder(records))
        return std::nullopt; // mended meanwhile
    QStringList done;
    if (!sorted)
        done.append(u"按日期排序"_s);
    // read->records still has the original count: five records of which three share a date leave
    // three, so two were removed.
    if (const qsizetype removed = read->records.size() - records.size(); removed > 0)
        done.append(u"重复的日期只留第一条，去掉 %1 条"_s.arg(removed));
    return FileRepair{path, read->bytes, encodeSeries(records), done.join(u'，')};
}

// Follows the same contract as repairSeries: nullopt with a message in failures, or nullopt alone
// when no line is hidden any more, which leaves the file unwritten.
std::optional<FileRepair> repairStringData(const QString& path, QStringList& failures)
{
    const Result<QByteArray> bytes = readFileBytes(path, kMaxStringDataBytes);
    if (!bytes) {
        failures.append(u"修复失败 "_s + QDir::toNativeSeparators(path) + u' ' + reasonOnly(bytes.error(), path));
        return std::nullopt;
    }
    qsizetype removed = 0;
    QByteArray kept = withoutHiddenLines(*bytes, &removed);
    if (removed == 0)
        return std::nullopt;
    return FileRepair{path, *bytes, std::move(kept), u"删除被前面的行遮住的 %1 行"_s.arg(removed)};
}

} // namespace

// Sets left on every way out, so FolderRepair::lines can tell the state of the folder even when
// nothing was repaired. A failure with one file does not stop the others.
FolderRepair repairTdxFolder(const RepairRequest& request)
{
    FolderRepair repair;
    repair.tdxFolder = cleanQtPath(toQtPath(request.tdxFolder));
    const QString signalsDir = signalsFolder(repair.tdxFolder);
    // Tested before the lock, so no lock is sought in a folder that has no signals. The check then
    // returns with hasSignals false, which lines() turns into its message.
    if (!QFileInfo(signalsDir).isDir()) {
        repair.left = checkTdxFolder(repair.tdxFolder);
        return repair;
    }
    // What is mended is what the folder holds while no run of ours writes in it.
    FolderLock lock(repair.tdxFolder);
    // Without the lock another run may be writing, so the folder is only checked and nothing is
    // mended.
    if (const Status locked = lock.acquire(request.lockWaitMs, request.waiting); !locked) {
        repair.failures.append(locked.error());
        repair.left = checkTdxFolder(repair.tdxFolder);
        return repair;
    }

    // Checked afresh under the lock, since a report the user saw earlier may no longer fit the
    // files.
    const FolderCheck before = checkTdxFolder(repair.tdxFolder);
    QStringList paths;
    for (const FolderProblem& p : before.problems) {
        // Wrong order and doubled dates can both name one file. It is taken once, because one
        // repair mends both and the file must not be staged twice.
        if (p.repairable && !paths.contains(p.path))
            paths.append(p.path);
    }
    const QString stringPath = stringDataPath(repair.tdxFolder);
    QList<FileRepair> files;
    for (const QString& path : std::as_const(paths)) {
        // Hidden string lines are the only repairable problem outside the series files, so every
        // other path here is a series file.
        std::optional<FileRepair> file =
            path == stringPath ? repairStringData(path, repair.failures) : repairSeries(path, repair.failures);
        if (file)
            files.append(std::move(*file));
    }
    if (files.isEmpty()) {
        // Nothing replaced: the restore point of the last batch stays.
        repair.left = before;
        return repair;
    }

    // The restore point holds this repair only, as it would a batch: the backups are in place
    // and name the folder before any file is replaced, and a file without its backup is left.
    // Until a file is replaced, the last batch's restore point stays.
    NewRestorePoint point;
    // Nothing has been replaced if this fails, so the check made under the lock still describes
    // the folder.
    if (const Status begun = point.begin(request.appFolder, repair.tdxFolder); !begun) {
        repair.failures.append(begun.error());
        repair.left = before;
        return repair;
    }
    const QString tree = backupTree(request.appFolder);
    BatchWriter backups;
    QList<FileRepair> backedUp;
    for (FileRepair& file : files) {
        // The backup keeps the file's place below the signals folder: signals_user_7/a.dat there
        // becomes signals_user_7/a.dat in the backup tree.
        const QString backup = tree + u'/' + QDir(signalsDir).relativeFilePath(file.path);
        Status staged = makeFolders(QFileInfo(backup).path());
        // If the folders cannot be made, the status keeps that error and the test below reports
        // it, with no backup tried.
        if (staged)
            staged = backups.linkOrStage(file.path, backup, file.before);
        if (!staged)
            repair.failures.append(u"备份文件出错 "_s + QDir::toNativeSeparators(file.path) + u' ' + staged.error());
        else
            backedUp.append(std::move(file));
    }
    // Holds paths relative to the backup tree. They equal the files' paths relative to the signals
    // folder, which is how the loop below finds the files without a backup.
    QSet<QString> unsaved;
    for (const BatchWriter::Failure& failure : backups.commit()) {
        repair.failures.append(u"备份文件出错 "_s + QDir::toNativeSeparators(failure.path) + u' ' + failure.reason);
        unsaved.insert(QDir(tree).relativeFilePath(failure.path));
    }
    // The list is empty because a repair only replaces files and creates none.
    if (const Status recorded = point.recordCreated({}); !recorded) {
        // without it a restore could put the backups into another folder
        repair.failures.append(recorded.error());
        // With this list empty nothing is staged or replaced below, yet the code still runs on to
        // finish the restore point.
        backedUp.clear();
    }

    BatchWriter writer;
    QList<FileRepair> staged;
    for (FileRepair& file : backedUp) {
        // Its failure was already told when the backups were committed.
        if (unsaved.contains(QDir(signalsDir).relativeFilePath(file.path)))
            continue;
        if (const Status done = writer.stage(file.path, file.after); !done)
            repair.failures.append(u"修复失败 "_s + QDir::toNativeSeparators(file.path) + u' ' + done.error());
        else
            staged.append(std::move(file));
    }
    // Called just before the first file is replaced, and not at all when there is nothing to
    // replace.
    if (!staged.isEmpty() && request.replacing)
        request.replacing();
    // Staging does not yet mean success: a file counts as repaired only if commit does not name
    // it. This relies on commit reporting the same path that was given to stage.
    QSet<QString> failed;
    for (const BatchWriter::Failure& failure : writer.commit()) {
        repair.failures.append(u"修复失败 "_s + QDir::toNativeSeparators(failure.path) + u' ' + failure.reason);
        failed.insert(failure.path);
    }
    for (const FileRepair& file : std::as_const(staged)) {
        if (!failed.contains(file.path))
            repair.repaired.append(u"已修复 "_s + QDir::toNativeSeparators(file.path) + u"："_s + file.done);
    }
    // Told only when at least one file was really replaced; finish follows in either case.
    if (!repair.repaired.isEmpty())
        point.changed();
    point.finish();
    // Checked again since files may have changed. The lock object lives until the return, so this
    // still describes the folder as the repair left it.
    repair.left = checkTdxFolder(repair.tdxFolder);
    return repair;
}

} // namespace korvesta
