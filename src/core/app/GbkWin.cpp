#include "app/Gbk.h"
#include "app/GbkSystem.h"

#include <algorithm>

#include <QVarLengthArray>

#include <windows.h>

using namespace Qt::StringLiterals;

// Windows' Qt has no ICU, so GBK goes through the system's code page 936. The results match the
// ICU converter used elsewhere: "?" for what GBK cannot hold (reported on request) and U+FFFD for
// bytes that are no character.
namespace korvesta {

namespace {

constexpr UINT kCodePage = 936;
constexpr char16_t kReplacement = 0xFFFD;

void requireConverter()
{
    static const bool valid = IsValidCodePage(kCodePage);
    if (!valid)
        qFatal("%s", qPrintable(gbkConverterProblem()));
}

bool isLead(uchar byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

bool isTrail(uchar byte)
{
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

const wchar_t* wide(QStringView text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// Appends the characters of well-formed GBK bytes; false when the code page refuses them.
bool appendDecoded(QString& text, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return true;
    const int size = int(bytes.size());
    const int needed = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0)
        return false;
    const qsizetype at = text.size();
    text.resize(at + needed);
    const int written = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                                            reinterpret_cast<wchar_t*>(text.data() + at), needed);
    text.resize(at + qMax(written, 0));
    return written > 0;
}

// Encodes with no best-fit look-alikes; usedDefault tells whether any character fell back to "?".
QByteArray encode(QStringView text, bool* usedDefault)
{
    BOOL defaulted = FALSE;
    const int size = int(text.size());
    const int needed = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide(text), size, nullptr, 0, nullptr,
                                           nullptr);
    QByteArray bytes(qMax(needed, 0), Qt::Uninitialized);
    const int written = needed > 0 ? WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide(text), size,
                                                         bytes.data(), needed, "?", &defaulted)
                                   : 0;
    bytes.resize(qMax(written, 0));
    *usedDefault = defaulted || written != needed;
    return bytes;
}

} // namespace

QString gbkConverterProblem()
{
    if (IsValidCodePage(kCodePage))
        return {};
    return u"Korvesta cannot start: Windows lacks code page 936 (GBK), so it could neither read nor write "
           "TongDaXin's files. Add the Chinese (Simplified) language support to Windows."_s;
}

QByteArray toGbk(QStringView text, QString* unencodable)
{
    requireConverter();
    bool usedDefault = false;
    QByteArray bytes = encode(text, &usedDefault);
    if (!usedDefault)
        return bytes;
    // One "?" per character GBK cannot hold, whatever the code page makes of a surrogate pair.
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView one = text.sliced(i, length);
        bool missing = false;
        const QByteArray encoded = encode(one, &missing);
        if (missing || one.first().isSurrogate()) {
            bytes += '?';
            if (unencodable && !unencodable->contains(one))
                unencodable->append(one);
        } else {
            bytes += encoded;
        }
        i += length;
    }
    return bytes;
}

QString systemFromGbk(QByteArrayView bytes)
{
    requireConverter();
    QString text;
    text.reserve(bytes.size());
    // Runs of well-formed characters go to the code page whole; a lead byte without its trail
    // byte becomes U+FFFD and the byte after it is read afresh.
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        const QByteArrayView run = bytes.sliced(runStart, end - runStart);
        if (!appendDecoded(text, run)) {
            for (qsizetype i = 0; i < run.size();) {
                const qsizetype length = isLead(uchar(run[i])) ? 2 : 1;
                if (!appendDecoded(text, run.sliced(i, length)))
                    text += QChar(kReplacement);
                i += length;
            }
        }
    };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar byte = uchar(bytes[i]);
        if (!isLead(byte)) {
            ++i;
            continue;
        }
        if (i + 1 < bytes.size() && isTrail(uchar(bytes[i + 1]))) {
            i += 2;
            continue;
        }
        flushRun(i);
        text += QChar(kReplacement);
        runStart = ++i;
    }
    flushRun(i);
    return text;
}

} // namespace korvesta
