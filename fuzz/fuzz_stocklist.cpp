// The stock-list body as the quote server sends it, stored in stock.dat: every listed name
// then finds the code listed for it (the last one, when a name comes twice).
#include "FuzzSupport.h"

#include "app/ImportRule.h"
#include "app/StockCodes.h"
#include "extract/StockList.h"
#include "net/Http.h"

#include <QHash>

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
    QFile::remove(StockListPath(appFolder));
    const QString body = DecodeBody(fuzz::bytesOf(data, size));
    const Fetcher fetch = [&body](const QString&, int) { return body; };

    QString error;
    const RefreshOutcome outcome =
        RefreshStockList(appFolder, u"http://127.0.0.1:1"_s, QDate(2026, 12, 22), fetch, true, &error);
    FUZZ_CHECK(outcome != RefreshOutcome::WriteFailed || !error.isEmpty());
    if (outcome != RefreshOutcome::Written)
        return 0;

    QHash<QString, std::pair<QString, QString>> listed; // folded name -> name, code
    QString compact = body;
    compact.remove(u' ');
    for (const QString& piece : compact.split(u"['"_s)) {
        const QStringList fields = piece.split(u'\'');
        if (fields.size() >= 3 && IsStockCode(fields[0]))
            listed.insert(foldAscii(fields[2]), {fields[2], fields[0]});
    }
    StockCodeMap codes(appFolder);
    for (const auto& [name, code] : std::as_const(listed))
        FUZZ_CHECK(codes.lookup(name) == code);
    return 0;
}
