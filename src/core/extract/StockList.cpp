#include "extract/StockList.h"

#include "app/AppFolder.h"
#include "app/Gbk.h"
#include "app/Ini.h"
#include "app/StockCodes.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kNameSection = u"名称"_s;

// Codes that are no stock code are left out: they would only mislead later lookups.
void addNames(QHash<QString, QString>& codes, const StockNames& names)
{
    codes.reserve(codes.size() + names.size());
    for (const auto& [name, code] : names) {
        const QString key = stockNameKey(name);
        if (isStockCode(code) && !key.isEmpty() && !codes.contains(key))
            codes.insert(key, code);
    }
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

QString stockNameKey(QStringView name)
{
    QString key;
    key.reserve(name.size());
    for (const QChar c : name) {
        char16_t u = c.unicode();
        if (u == u' ' || u == u'\t' || u == u'\u3000')
            continue;
        if (u >= u'\uFF01' && u <= u'\uFF5E') // full-width ASCII
            u = char16_t(u - 0xFEE0);
        if (u >= u'A' && u <= u'Z')
            u = char16_t(u - u'A' + u'a');
        key += QChar(u);
    }
    return key;
}

Result<qsizetype> addStockNames(const QString& appFolder, const StockNames& names)
{
    const QString path = stockListPath(appFolder);
    Result<IniDocument> loaded = IniDocument::load(path);
    if (!loaded)
        return fail(loaded.error());
    QSet<QString> written;
    for (const auto& [name, code] : names) {
        // blanks go, as they go from the service's names
        QString stored = name;
        stored.remove(u' ').remove(u'\u3000');
        const QString key = stockNameKey(stored);
        if (!isStockCode(code) || !isStorableName(stored) || written.contains(key))
            continue;
        written.insert(key);
        loaded->setValue(kNameSection, stored, code);
    }
    if (written.isEmpty())
        return qsizetype(0);
    if (const Status saved = loaded->save(path); !saved)
        return fail(saved.error());
    return written.size();
}

QString StockCodeMap::lookup(const QString& name)
{
    if (!m_loaded) {
        m_loaded = true;
        const auto entries = IniDocument::load(stockListPath(m_appFolder)).valueOr({}).entries(kNameSection);
        addNames(m_codes, entries);
    }
    const QString key = stockNameKey(name);
    if (const auto found = m_codes.constFind(key); found != m_codes.cend())
        return *found;
    if (!m_moreLoaded && m_more) {
        m_moreLoaded = true;
        addNames(m_moreCodes, m_more());
    }
    return m_moreCodes.value(key);
}

} // namespace korvesta
