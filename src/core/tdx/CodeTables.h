#pragma once

#include "extract/StockList.h"

#include <QString>

// TongDaXin's own lists of every security of a market, T0002/hq_cache/*.tnf in GBK: a 50-byte
// header, then one record per security with its code in bytes 0-5 and its name, zero-padded,
// at a fixed place. Older versions write shm.tnf, szm.tnf and bjm.tnf (314-byte records, the
// name at byte 23), newer ones shs.tnf, szs.tnf and bjs.tnf (360 bytes, the name at byte 31).
namespace korvesta {

QString codeTableFolder(const QString& tdxFolder); // tdxFolder/T0002/hq_cache

// Every name of every table with its code: Shanghai, Shenzhen, then Beijing, a market's newer
// table before its older one. A code whose files TongDaXin keeps under another market is left
// out: 000001 of the Shanghai table is 上证指数, while 0_000001.dat is 平安银行's.
StockNames readCodeTables(const QString& tdxFolder);

// The names of stock.dat, and then those of the code tables, each read once.
StockCodeMap stockCodeMap(const QString& appFolder, const QString& tdxFolder);

} // namespace korvesta
