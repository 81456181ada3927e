// Any body a web server sends: the UTF-8 test and the decoding that follows it. Input up to a
// first NUL byte is the Content-Type header, the rest the body; without a NUL all is body.
#include "FuzzSupport.h"

#include "app/Gbk.h"
#include "app/SourceEncoding.h"
#include "net/Http.h"

using namespace korvesta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray contentType = nul < 0 ? QByteArray() : input.first(nul);
    const QByteArray bytes = nul < 0 ? input : input.sliced(nul + 1);

    const bool utf8 = isUtf8(bytes);
    const QString text = decodeBody(bytes, contentType);
    // Whatever decides, the text is the body in one of the two encodings, and only an empty
    // body (or a lone byte-order mark) gives no text.
    FUZZ_CHECK(text == fromGbk(bytes) || text == decodeUtf8(bytes));
    FUZZ_CHECK(!text.isEmpty() || bytes.isEmpty() || bytes == "\xEF\xBB\xBF");
    // Nothing declared: a body taken for UTF-8 decodes without substitutes (one that starts
    // with a byte-order mark says so itself).
    if (!contentType.toLower().contains("charset") && !bytes.toLower().contains("charset") && utf8 &&
        !bytes.startsWith("\xEF\xBB\xBF"))
        FUZZ_CHECK(text == decodeUtf8(bytes) &&
                   (!text.contains(QChar::ReplacementCharacter) || bytes.contains("\xEF\xBF\xBD")));
    return 0;
}
