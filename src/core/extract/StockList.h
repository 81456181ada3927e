#pragma once

#include <QDate>
#include <QString>

#include <functional>

namespace korvesta {

// The short date text the once-a-day test compares, e.g. "2026/12/22".
QString shortDateText(const QDate& date);
QString stockListRequestAddress(const QString& server);

using Fetcher = std::function<QString(const QString& address, int limitMs)>;

enum class RefreshOutcome { Disabled, Current, NoData, Written, WriteFailed };

// Downloads the name list once a day into stock.dat, written once with every name.
RefreshOutcome refreshStockList(const QString& appFolder, const QString& server, const QDate& today,
                                const Fetcher& fetch, bool force = false, QString* error = nullptr);

} // namespace korvesta
