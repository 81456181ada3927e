// The settings reader on any bytes: what it reads, what a rewrite keeps, and a value written
// into such a file reading back as written.
#include "FuzzSupport.h"

#include "app/Gbk.h"
#include "app/Ini.h"

using namespace Qt::StringLiterals;
using namespace korvesta;

namespace {

// A key of bytes that are no GBK text cannot be asked for by its text.
bool isGbkText(const QString& text)
{
    QString unencodable;
    toGbk(text, &unencodable);
    return unencodable.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    static const QString path = fuzz::scratchPath(u"Korvesta_setup.ini"_s);
    fuzz::writeFile(path, bytes);

    const Result<IniDocument> loaded = IniDocument::load(path);
    FUZZ_CHECK(loaded.ok());
    IniDocument doc = *loaded;

    // The first header of the file names a section to read back; the names the program uses too.
    QString named;
    const qsizetype open = bytes.indexOf('[');
    const qsizetype close = open < 0 ? -1 : bytes.indexOf(']', open);
    if (close > open)
        named = fromGbk(bytes.mid(open + 1, close - open - 1));
    for (const QString& section : {named, u"设置"_s, u"名称"_s}) {
        for (const auto& [key, value] : doc.entries(section)) {
            if (!isGbkText(key))
                continue;
            FUZZ_CHECK(doc.contains(section, key));
            FUZZ_CHECK(doc.value(section, key) == value);
        }
    }

    // A rewrite of what was read changes nothing further.
    const QByteArray written = doc.toBytes();
    FUZZ_CHECK(IniDocument::fromBytes(written).toBytes() == written);

    // A value the program stores reads back, and the other keys keep theirs.
    const QString value = fromGbk(bytes.left(40));
    if (!isGbkText(value) || value.contains(u'\r') || value.contains(u'\n'))
        return 0;
    const QString section = u"通达信目录"_s;
    const QString key = u"目录"_s;
    const QList<std::pair<QString, QString>> before = doc.entries(section);
    doc.setValue(section, key, value);
    const IniDocument reread = IniDocument::fromBytes(doc.toBytes());
    FUZZ_CHECK(reread.value(section, key) == value);
    for (const auto& [other, old] : before) {
        if (other.trimmed() != key && isGbkText(other))
            FUZZ_CHECK(reread.value(section, other) == old);
    }
    return 0;
}
