// The string-data file (extern_user.txt) on any bytes, with new lines put into it. The input is
// the new lines, one per LF, then a NUL byte, then the file. Every old line whose key is not
// replaced must survive, whatever its line ends.
#include "FuzzSupport.h"

#include "app/Gbk.h"
#include "tdx/StringData.h"

#include <QSet>

using namespace Qt::StringLiterals;
using namespace korvesta;

namespace {

// The file's lines as a reader sees them: ended by LF, a CR before it dropped.
QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype nul = input.indexOf('\0');
    if (nul < 0)
        return 0;
    static const QString path = fuzz::scratchPath(u"tdx/T0002/signals/extern_user.txt"_s);
    fuzz::writeFile(path, input.mid(nul + 1));

    const QString old = readWholeFile(path).valueOr({});
    // The importer leaves a file alone that does not decode as GBK.
    if (toGbk(old) != input.mid(nul + 1))
        return 0;

    // New lines come from records, which hold no line break; their key ends at the third "|".
    QStringList lines = fromGbk(input.first(nul)).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : std::as_const(lines))
        FUZZ_CHECK(!line.contains(u'\n'));
    lines.removeIf([](const QString& line) { return line.contains(u'\r'); });
    qsizetype keyLength = 11;
    if (!lines.isEmpty()) {
        qsizetype at = -1;
        for (int bar = 0; bar < 3 && (at = lines.first().indexOf(u'|', at + 1)) >= 0; ++bar) {
        }
        if (at > 0)
            keyLength = at + 1;
    }

    const QString content = putStringLines(old, lines, keyLength).content;
    QSet<QString> keys;
    QStringList expected;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].size() > keyLength && !keys.contains(lines[i].left(keyLength))) {
            keys.insert(lines[i].left(keyLength));
            expected.append(lines[i]);
        }
    }
    if (keys.isEmpty()) {
        FUZZ_CHECK(content == old);
        return 0;
    }
    for (const QString& line : linesOf(old)) {
        if (line.size() < keyLength || !keys.contains(line.left(keyLength)))
            expected.append(line);
    }
    while (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    FUZZ_CHECK(content.endsWith(u"\r\n"_s));
    FUZZ_CHECK(content.chopped(2).split(u"\r\n"_s) == expected);
    return 0;
}
