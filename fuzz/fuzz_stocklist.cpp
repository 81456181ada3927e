// The stock-list body as the quote server sends it, stored in stock.dat: a listed name then
// finds the code listed for it (the last one, when a name comes twice).
#include "FuzzSupport.h"

#include "app/AppFolder.h"
#include "app/Gbk.h"
#include "app/StockCodes.h"
#include "extract/StockList.h"
#include "net/Http.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace korvesta;

namespace {

QString foldAscii(const QString& name)
{
    QString folded = name;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return folded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& appFolder = fuzz::scratchFolder();
    QFile::remove(stockListPath(appFolder));
    const QString body = decodeBody(fuzz::bytesOf(data, size));
    const Fetcher fetch = [&body](const QString&, int) { return body; };

    const Result<StockListRefresh, StockListFailure> refreshed =
        refreshStockList(appFolder, u"http://127.0.0.1:1"_s, QDate(2026, 12, 22), fetch, true);
    FUZZ_CHECK(refreshed || refreshed.errorKind() != StockListFailure::WriteFailed || !refreshed.error().isEmpty());
    if (!refreshed || *refreshed != StockListRefresh::Written)
        return 0;

    QHash<QString, std::pair<QString, QString>> listed; // folded name -> name, code
    QString compact = body;
    compact.remove(u' ');
    for (const QString& piece : compact.split(u"['"_s)) {
        const QStringList fields = piece.split(u'\'');
        if (fields.size() >= 3 && isStockCode(fields[0]))
            listed.insert(foldAscii(fields[2]), {fields[2], fields[0]});
    }
    StockCodeMap codes(appFolder);
    // A name that cannot be stored is left out, but none finds another name's code, and a plain
    // name of letters and digits is always found.
    for (const auto& [name, code] : std::as_const(listed)) {
        const QString found = codes.lookup(name);
        FUZZ_CHECK(found == code || found.isEmpty());
        QString unencodable;
        toGbk(name, &unencodable);
        if (!name.isEmpty() && unencodable.isEmpty() &&
            std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
            FUZZ_CHECK(found == code);
    }
    return 0;
}
