#include "extract/StockList.h"

#include "app/AppFolder.h"
#include "app/Gbk.h"
#include "app/Ini.h"
#include "app/StockCodes.h"

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kNameSection = u"名称"_s;

// The same letters match as in the settings reader.
QString foldAscii(const QString& name)
{
    QString folded = name;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return folded;
}

// A name from the server is stored only when it reads back as the same key: "=" or a line break
// would cut it, "[" or ";" at its start would turn its line into a header or a comment that hides
// the names after it, and a character GBK cannot hold would be stored as another name.
bool isStorableName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'[') || name.startsWith(u';') || name.startsWith(u'\t') ||
        name.endsWith(u'\t'))
        return false;
    if (name.contains(u'=') || name.contains(u'\r') || name.contains(u'\n'))
        return false;
    QString unencodable;
    toGbk(name, &unencodable);
    return unencodable.isEmpty();
}

} // namespace

QString shortDateText(const QDate& date)
{
    return date.toString(u"yyyy/M/d"_s);
}

QString stockListRequestAddress(const QString& server)
{
    return server + u"/hqzx/quote.aspx?type=2&market=0&page=1&count=6000"_s;
}

Result<StockListRefresh, StockListFailure> refreshStockList(const QString& appFolder, const QString& server,
                                                            const QDate& today, const Fetcher& fetch, bool force)
{
    if (server.isEmpty())
        return StockListRefresh::Disabled;

    const QString path = stockListPath(appFolder);
    const QString updatedSection = u"设置"_s;
    const QString updatedKey = u"更新时间"_s;
    const QString todayText = shortDateText(today);
    if (!force && readIni(path, updatedSection, updatedKey) == todayText)
        return StockListRefresh::Current;

    const QString address = stockListRequestAddress(server);
    QString body = fetch(address, 10000);
    body.remove(u' ');
    if (!body.contains(u"['"_s))
        return fail(StockListFailure::NoData, address);

    Result<IniDocument> loaded = IniDocument::load(path);
    if (!loaded)
        return fail(StockListFailure::WriteFailed, loaded.error());
    IniDocument& doc = *loaded;
        for (const QString& piece : body.split(u"['"_s)) {
        if (!piece.contains(u'\''))
            continue;
        const QStringList fields = piece.split(u'\'');
        // a code that is not six digits would only mislead later lookups
        if (fields.size() >= 3 && isStockCode(fields[0]) && isStorableName(fields[2]))
            doc.setValue(kNameSection, fields[2], fields[0]);
    }
    doc.setValue(updatedSection, updatedKey, todayText);
    if (const Status saved = doc.save(path); !saved)
        return fail(StockListFailure::WriteFailed, saved.error());
    return StockListRefresh::Written;
}

QString StockCodeMap::lookup(const QString& name)
{
    if (!m_loaded) {
        m_loaded = true;
        const auto entries = IniDocument::load(stockListPath(m_appFolder)).valueOr({}).entries(kNameSection);
        m_codes.reserve(entries.size());
        for (const auto& [key, code] : entries) {
            const QString folded = foldAscii(key);
            if (!m_codes.contains(folded)) // the first of duplicates wins
                m_codes.insert(folded, code);
        }
    }
    const QString code = m_codes.value(foldAscii(name));
    return isStockCode(code) ? code : QString();
}

} // namespace korvesta
