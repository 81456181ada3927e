#include "app/Gbk.h"

#include "app/GbkSystem.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace korvesta {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uchar kFirstLead = 0x81;
// A pair the converter does not take as one character: the lead byte stands alone.
constexpr char16_t kLeadAlone = 0;

bool isLead(uchar byte)
{
    return byte >= kFirstLead && byte <= 0xFE;
}

bool isTrail(uchar byte)
{
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// GBK is a double-byte set without state: a text is its single bytes and lead and trail byte
// pairs one after another, each read on its own. So the system's converter is asked once what
// each of them is, and its answers are looked up: reading a large source through the converter
// costs many times more.
struct Tables
{
    std::array<char16_t, 256> single{};
    std::vector<char16_t> pairs = std::vector<char16_t>(size_t(0xFF - kFirstLead) * 256);
    // Decoding with the tables gives what the converter gives, as checked on every piece; false
    // leaves all reading to the converter.
    bool faithful = false;
};

char16_t* decode(const Tables& tables, QByteArrayView bytes, char16_t* out)
{
    const uchar* at = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* const end = at + bytes.size();
    while (at < end) {
        // eight ASCII bytes at a time: most of a source is digits and separators
        if (end - at >= 8) {
            quint64 eight;
            std::memcpy(&eight, at, sizeof eight);
            if ((eight & 0x8080808080808080ULL) == 0) {
                for (int k = 0; k < 8; ++k)
                    out[k] = at[k];
                out += 8;
                at += 8;
                continue;
            }
        }
        const uchar byte = *at;
        if (byte < 0x80) {
            *out++ = byte;
            ++at;
        } else if (!isLead(byte)) {
            *out++ = tables.single[byte];
            ++at;
        } else if (at + 1 < end && isTrail(at[1])) {
            const char16_t pair = tables.pairs[size_t(byte - kFirstLead) * 256 + at[1]];
            // a pair the converter does not take leaves its second byte to be read afresh
            *out++ = pair == kLeadAlone ? kReplacement : pair;
            at += pair == kLeadAlone ? 1 : 2;
        } else {
            *out++ = kReplacement; // a lead byte without its trail byte
            ++at;
        }
    }
    return out;
}

Tables makeTables()
{
    Tables tables;
    // Every single byte and every pair, each followed by a line feed, which no GBK character
    // holds, in one text for the converter.
    QByteArray probe;
    for (int byte = 0; byte < 256; ++byte) {
        if (!isLead(uchar(byte)) && byte != '\n')
            probe.append(char(byte)).append('\n');
    }
    for (int lead = kFirstLead; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (isTrail(uchar(trail)))
                probe.append(char(lead)).append(char(trail)).append('\n');
        }
    }
    const QString read = systemFromGbk(probe);
    const QList<QStringView> units = QStringView(read).split(u'\n');
    qsizetype unit = 0;
    const auto next = [&]() -> QStringView { return unit < units.size() ? units[unit++] : QStringView(); };
    tables.single['\n'] = u'\n';
    for (int byte = 0; byte < 256; ++byte) {
        if (isLead(uchar(byte)) || byte == '\n')
            continue;
        const QStringView one = next();
        if (one.size() != 1 || (byte < 0x80 && one.front() != QChar(byte)))
            return tables;
        tables.single[byte] = one.front().unicode();
    }
    for (int lead = kFirstLead; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!isTrail(uchar(trail)))
                continue;
            const QStringView one = next();
            tables.pairs[size_t(lead - kFirstLead) * 256 + trail] =
                one.size() == 1 && one.front().unicode() != kLeadAlone ? one.front().unicode() : kLeadAlone;
        }
    }
    // The tables must read as the converter reads: the probe, every lead byte before every byte
    // that cannot follow it, and one at the end.
    for (int lead = kFirstLead; lead <= 0xFE; ++lead) {
        for (int after = 0; after < 256; ++after) {
            if (!isTrail(uchar(after)))
                probe.append(char(lead)).append(char(after)).append('\n');
        }
    }
    probe.append(char(kFirstLead));
    const QString expected = systemFromGbk(probe);
    std::vector<char16_t> decoded(size_t(probe.size()) + 1);
    const char16_t* const decodedEnd = decode(tables, probe, decoded.data());
    tables.faithful = QStringView(decoded.data(), decodedEnd - decoded.data()) == expected;
    return tables;
}

const Tables& tables()
{
    static const Tables made = makeTables();
    return made;
}

} // namespace

char16_t* fromGbkInto(QByteArrayView bytes, char16_t* out)
{
    const Tables& made = tables();
    if (made.faithful)
        return decode(made, bytes, out);
    const QString text = systemFromGbk(bytes);
    return std::copy(text.utf16(), text.utf16() + text.size(), out);
}

QString fromGbk(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    QString text(bytes.size() + 1, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    text.truncate(fromGbkInto(bytes, begin) - begin);
    // a text of mostly two-byte characters is about half its bytes
    if (text.size() < text.capacity() / 4 * 3)
        text.squeeze();
    return text;
}

} // namespace korvesta
