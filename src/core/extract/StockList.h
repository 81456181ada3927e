#pragma once

#include "app/Result.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
#include <utility>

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

// What names are matched by: without blanks (full-width ones too), full-width letters and digits
// as ASCII, ASCII letters in lower case, so "万  科Ａ" and "万科a" are one name.
QString stockNameKey(QStringView name);

using StockNames = QList<std::pair<QString, QString>>; // name, code
// Names from another list than stock.dat, asked for at the first name stock.dat does not hold.
using StockNameSource = std::function<StockNames()>;

// Adds the names to stock.dat in one write, the first of names with one key; a name already
// there gets the new code. How many were written.
Result<qsizetype> addStockNames(const QString& appFolder, const StockNames& names);

// The name list read once for a whole test import instead of once per row.
class StockCodeMap
{
public:
    explicit StockCodeMap(QString appFolder, StockNameSource more = {})
        : m_appFolder(std::move(appFolder)), m_more(std::move(more))
    {}
    // Reads stock.dat at the first lookup only, the other list at the first name it lacks.
    QString lookup(const QString& name);

private:
    QString m_appFolder;
    StockNameSource m_more;
    bool m_loaded = false;
    bool m_moreLoaded = false;
    QHash<QString, QString> m_codes;     // stockNameKey -> code, the first of duplicates
    QHash<QString, QString> m_moreCodes; // the same for the other list
};

} // namespace korvesta
