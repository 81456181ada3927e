#pragma once

#include <QHash>
#include <QString>

namespace korvesta {

bool isStockCode(QStringView code); // six ASCII digits

// Code of a stock name from stock.dat, empty when not listed or not a valid code.
QString lookupStockCode(const QString& appFolder, const QString& name);

// The name list read once for a whole test import instead of once per row.
class StockCodeMap
{
public:
    explicit StockCodeMap(QString appFolder) : m_appFolder(std::move(appFolder)) {}
    // Reads stock.dat at the first lookup only.
    QString lookup(const QString& name);

private:
    QString m_appFolder;
    bool m_loaded = false;
    QHash<QString, QString> m_codes; // ASCII-lower-cased name -> code
};

} // namespace korvesta
