#pragma once

#include "app/Result.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <functional>

// stock.dat: the names a source may give instead of a code, read for lookups and refreshed
// once a day from the stock list service.
namespace korvesta {

// The short date text the once-a-day test compares, e.g. "2026/12/22".
QString shortDateText(const QDate& date);
QString stockListRequestAddress(const QString& server);

using Fetcher = std::function<QString(const QString& address, int limitMs)>;

// What a refresh did: nothing, with no service set or a list from today, or wrote the list.
enum class StockListRefresh { Disabled, Current, Written };
// Why it failed: the service sent no list (the message names the address asked), or stock.dat
// could not be read or written (the message says why).
enum class StockListFailure { NoData, WriteFailed };

// Downloads the name list once a day into stock.dat, written once with every name.
Result<StockListRefresh, StockListFailure> refreshStockList(const QString& appFolder, const QString& server,
                                                            const QDate& today, const Fetcher& fetch,
                                                            bool force = false);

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
