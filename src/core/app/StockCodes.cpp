#include "app/StockCodes.h"

#include "app/ImportRule.h"
#include "app/Ini.h"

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

} // namespace

bool isStockCode(QStringView code)
{
    if (code.size() != 6)
        return false;
    for (QChar c : code) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString lookupStockCode(const QString& appFolder, const QString& name)
{
    const QString code = readIni(stockListPath(appFolder), kNameSection, name);
    return isStockCode(code) ? code : QString();
}

QString StockCodeMap::lookup(const QString& name)
{
    if (!m_loaded) {
        m_loaded = true;
        const auto entries = IniDocument::load(stockListPath(m_appFolder)).entries(kNameSection);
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
