// Any body a web server sends: the UTF-8 test and the decoding that follows it.
#include "FuzzSupport.h"

#include "net/Http.h"

using namespace korvesta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const bool utf8 = isUtf8(bytes);
    const QString text = decodeBody(bytes);
    // A body taken for UTF-8 decodes without substitutes (one that starts with a byte-order mark
    // says so itself), and only an empty body gives no text.
    if (utf8 && !bytes.startsWith("\xEF\xBB\xBF"))
        FUZZ_CHECK(!text.contains(QChar::ReplacementCharacter) || bytes.contains("\xEF\xBF\xBD"));
    FUZZ_CHECK(!text.isEmpty() || bytes.isEmpty() || bytes == "\xEF\xBB\xBF");
    return 0;
}
