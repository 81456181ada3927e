#include "app/Files.h"

#include "app/BatchWriter.h"
#include "app/Gbk.h"
#include "app/Parallel.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

QString toQtPath(const QString& path)
{
    QString qtPath = path;
    qtPath.replace(u'\\', u'/');
    return qtPath;
}

QString cleanQtPath(const QString& path)
{
    const QString qtPath = toQtPath(path);
    if (qtPath.startsWith(u"//"_s) && !qtPath.startsWith(u"///"_s))
        return u'/' + QDir::cleanPath(qtPath.sliced(1));
    return QDir::cleanPath(qtPath);
}

QString readTextFile(const QString& path, qint64 maxBytes)
{
    return loadTextFile(path, maxBytes).valueOr({});
}

Result<QString> loadTextFile(const QString& path, qint64 maxBytes)
{
    if (!fileExists(path))
        return QString();
    Result<QByteArray> bytes = readFileBytes(path, maxBytes);
    if (!bytes)
        return fail(bytes.error());
    // a UTF-8 mark left by an editor is no text
    if (bytes->startsWith("\xEF\xBB\xBF"))
        bytes->remove(0, 3);
    return withCrLfLines(fromGbk(*bytes));
}

namespace {

Failure readFailure(const QString& path, const QString& reason)
{
    return fail(u"读取出错 "_s + QDir::toNativeSeparators(path) + u' ' + reason);
}

} // namespace

Result<QByteArray> readFileBytes(const QString& path, qint64 maxBytes, FileStamp* stamp)
{
    const auto failed = [&](const QString& reason) { return readFailure(path, reason); };
    QFile file;
    ReadCheck check;
    if (Status opened = check.open(file, path); !opened)
        return failed(opened.error());
    const qint64 size = check.opened()->size;
    if (size > maxBytes)
        return failed(u"大于 "_s + QString::number(maxBytes) + u" 字节"_s);
    QByteArray bytes(size, Qt::Uninitialized);
    if (Status read = readAllBytes(file, path, bytes.data(), size); !read)
        return failed(read.error());
    if (Status same = check.unchanged(file); !same)
        return failed(same.error());
    if (stamp)
        *stamp = *check.opened();
    return bytes;
}

Result<qint64> readFilePieces(const QString& path, qint64 offset, qint64 pieceBytes,
                              const std::function<Status(QByteArrayView piece)>& take)
{
    const auto failed = [&](const QString& reason) { return readFailure(path, reason); };
    QFile file;
    ReadCheck check;
    if (Status opened = check.open(file, path); !opened)
        return failed(opened.error());
    const qint64 size = file.size();
    if (offset > size)
        return failed(u"只有 "_s + QString::number(size) + u" 字节，读不到第 "_s + QString::number(offset) + u" 字节"_s);
    if (offset > 0 && !file.seek(offset))
        return failed(file.errorString());
    QByteArray piece(std::min(pieceBytes, size - offset), Qt::Uninitialized);
    for (qint64 done = offset; done < size;) {
        const Result<qint64> got =
            fileOperations().read(file, path, piece.data(), std::min<qint64>(piece.size(), size - done));
        if (!got)
            return failed(got.error());
        if (*got == 0)
            return failed(u"只读到 "_s + QString::number(done) + u" / "_s + QString::number(size) + u" 字节"_s);
        if (Status taken = take(QByteArrayView(piece.constData(), *got)); !taken)
            return fail(taken.error());
        done += *got;
    }
    if (Status same = check.unchanged(file); !same)
        return failed(same.error());
    return size - offset;
}

QString withCrLfLines(const QString& text)
{
    QString lines = withCrLfBreaks(text);
    if (!lines.isEmpty() && !lines.endsWith(u"\r\n"_s))
        lines += u"\r\n"_s;
    return lines;
}

namespace {

// Below this many characters a text's line breaks are looked at on one thread.
constexpr qsizetype kParallelFrom = qsizetype(1) << 20;

// Where the first CR or LF in [from, to) is that is not part of a CR LF; the text's size when
// there is none. Whether a break is lone depends only on the characters beside it, so pieces of
// a text can be searched apart. A piece is searched line by line, for the next CR and any LF
// before it.
qsizetype firstLoneBreak(QStringView text, qsizetype from, qsizetype to)
{
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    const char16_t* const stop = begin + to;
    const char16_t* at = begin + from;
    // the LF of a CR LF that began before the piece
    if (at != begin && at != stop && at[-1] == u'\r' && at[0] == u'\n')
        ++at;
    while (at < stop) {
        const char16_t* const cr = QtPrivate::qustrchr(QStringView(at, stop), u'\r');
        // a LF before the next CR has no CR before it: at starts the piece or follows a CR LF
        if (const char16_t* const lf = QtPrivate::qustrchr(QStringView(at, cr), u'\n'); lf != cr)
            return lf - begin;
        if (cr == stop)
            break;
        if (cr + 1 == end || cr[1] != u'\n')
            return cr - begin;
        at = cr + 2;
    }
    return text.size();
}

// The same for the whole text; a large one is searched in pieces on the pool, since a source
// of a million lines is searched before anything else can be done with it.
qsizetype firstLoneBreak(QStringView text)
{
    const qsizetype size = text.size();
    const qsizetype pieces = qsizetype(workerThreads()) * 2;
    if (size < kParallelFrom || pieces < 4)
        return firstLoneBreak(text, 0, size);
    std::vector<qsizetype> found(size_t(pieces), size);
    parallelFor(pieces, [&](qsizetype i) {
        found[size_t(i)] = firstLoneBreak(text, size * i / pieces, size * (i + 1) / pieces);
    });
    return *std::min_element(found.cbegin(), found.cend());
}

} // namespace

QString withCrLfBreaks(const QString& piece)
{
    // A line ends at CR LF, a lone CR or a lone LF, whatever wrote the text.
    const qsizetype size = piece.size();
    const qsizetype first = firstLoneBreak(piece);
    // The usual text ends its lines with CR LF already: no copy.
    if (first == size)
        return piece;
    // A text with LF line ends, as Linux programs write them, has a million lone breaks: they are
    // counted, then replaced, in pieces on the pool. No piece starts between a CR and its LF.
    const char16_t* const text = reinterpret_cast<const char16_t*>(piece.constData());
    const qsizetype count =
        size - first >= kParallelFrom && workerThreads() >= 2 ? qsizetype(workerThreads()) * 2 : 1;
    std::vector<qsizetype> starts(size_t(count) + 1, size);
    starts[0] = first;
    for (qsizetype i = 1; i < count; ++i) {
        qsizetype at = first + (size - first) * i / count;
        if (text[at - 1] == u'\r' && text[at] == u'\n')
            ++at;
        starts[size_t(i)] = std::max(at, starts[size_t(i) - 1]);
    }
    const auto isLone = [&](qsizetype at) {
        return text[at] == u'\r' ? at + 1 == size || text[at + 1] != u'\n'
                                 : text[at] == u'\n' && (at == 0 || text[at - 1] != u'\r');
    };
    // each lone break becomes two characters: added[i] is how many the pieces before i add
    std::vector<qsizetype> added(size_t(count) + 1, 0);
    parallelFor(count, [&](qsizetype i) {
        qsizetype lone = 0;
        for (qsizetype at = starts[size_t(i)]; at < starts[size_t(i) + 1]; ++at)
            lone += isLone(at);
        added[size_t(i) + 1] = lone;
    });
    for (size_t i = 1; i < added.size(); ++i)
        added[i] += added[i - 1];
    QString result(size + added.back(), Qt::Uninitialized);
    char16_t* const out = reinterpret_cast<char16_t*>(result.data());
    std::copy(text, text + first, out);
    parallelFor(count, [&](qsizetype i) {
        char16_t* into = out + starts[size_t(i)] + added[size_t(i)];
        for (qsizetype at = starts[size_t(i)]; at < starts[size_t(i) + 1]; ++at) {
            if (text[at] != u'\r' && text[at] != u'\n') {
                *into++ = text[at];
                continue;
            }
            *into++ = u'\r';
            *into++ = u'\n';
            if (text[at] == u'\r' && at + 1 < size && text[at + 1] == u'\n')
                ++at;
        }
    });
    return result;
}

Status writeTextFile(const QString& path, const QString& text)
{
    QString unencodable;
    QByteArray bytes = toGbk(text + u"\r\n"_s, &unencodable);
    // A "?" in place of a character would change a path or a rule for good.
    if (!unencodable.isEmpty())
        return fail(u"写入失败 "_s + QDir::toNativeSeparators(path) + u" GBK 不能表示的字符 "_s + unencodable);
    // readTextFile skips a UTF-8 mark, and GBK text can start with the same three bytes ("锘"
    // and a character led by BF): such a text gets a mark of its own to be skipped instead.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.prepend("\xEF\xBB\xBF");
    return writeWholeFile(path, bytes);
}

Status writeWholeFile(const QString& path, const QByteArray& bytes)
{
    // Through a symbolic link the file it points to is replaced, and the link stays.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    QString reason;
    if (QFileInfo(target).isDir()) {
        reason = u"是一个目录"_s;
    } else {
        // staged, checked and flushed before anything is replaced: a short file never wins
        BatchWriter writer;
        if (const Status staged = writer.stage(target, bytes); !staged) {
            reason = staged.error();
        } else {
            const QList<BatchWriter::Failure> failures = writer.commit();
            if (failures.isEmpty())
                return {};
            reason = failures.first().reason;
        }
    }
    return fail(u"写入失败 "_s + QDir::toNativeSeparators(path) + u' ' + reason);
}

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool pathExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

Status makeFolders(const QString& path)
{
    const QString withEnd = path + u'/';
    QString prefix;
    for (qsizetype i = 0; i < withEnd.size(); ++i) {
        const QChar c = withEnd[i];
        if (c != u'/' && c != u'\\')
            continue;
        prefix = withEnd.first(i);
        const QString qtPrefix = toQtPath(prefix);
        // a root, a bare drive and doubled separators name nothing to create
        if (qtPrefix.isEmpty() || qtPrefix.endsWith(u':') || qtPrefix.endsWith(u'/') || pathExists(qtPrefix))
            continue;
        if (!QDir().mkdir(qtPrefix) && !QFileInfo(qtPrefix).isDir())
            return fail(u"创建目录出错 "_s + prefix);
    }
    // A file of the folder's own name must not count as the folder.
    if (!QFileInfo(toQtPath(prefix)).isDir())
        return fail(u"创建目录出错 "_s + prefix);
    return {};
}

namespace {

// Symbolic links and junctions are never followed when clearing.
bool isLink(const QFileInfo& entry)
{
    return entry.isSymLink() || entry.isJunction();
}

bool removeLink(const QString& path)
{
    // a link to a folder is a folder entry on Windows
    return QFile::remove(path) || QDir().rmdir(path);
}

void makeWritable(const QString& path)
{
    QFile::setPermissions(path,
                          QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool removeEntry(const QFileInfo& entry)
{
    const QString path = entry.filePath();
    if (isLink(entry))
        return removeLink(path);
    if (entry.isDir()) {
        makeWritable(path);
        clearFolder(path);
        return QDir().rmdir(path);
    }
    if (fileOperations().remove(path))
        return true;
    // read-only items go as well
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
    return !!fileOperations().remove(path);
}

} // namespace

void clearFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    // A link in the place of the folder is taken away itself: what it points to is not ours.
    if (const QFileInfo self(path); isLink(self)) {
        removeLink(path);
        return;
    }
    const QDir dir(path);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // sub-folders first, then the files
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !isLink(entry))
            removeEntry(entry);
    }
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() || isLink(entry))
            removeEntry(entry);
    }
}

QStringList findFilesRecursive(const QString& folder, const QString& pattern)
{
    QStringList names;
    const QDir dir(toQtPath(folder));
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    for (const QString& name : dir.entryList({pattern}, QDir::Files, order))
        names.append(name.chopped(qMin<qsizetype>(4, name.size())));
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, order)) {
        if (!sub.startsWith(u'.'))
            names += findFilesRecursive(dir.filePath(sub), pattern);
    }
    return names;
}

namespace {

Sleeper& currentSleeper()
{
    static Sleeper sleeper;
    return sleeper;
}

} // namespace

void setSleeper(Sleeper sleeper)
{
    currentSleeper() = std::move(sleeper);
}

void delay(int ms)
{
    if (const Sleeper& sleeper = currentSleeper())
        sleeper(ms);
    else if (ms > 0)
        QThread::msleep(ulong(ms));
}

} // namespace korvesta
