/*
 * Accepts exactly six characters from 0 to 9; other Unicode digits, full-width ones included,
 * fail.
 */
#include "app/StockCodes.h"

namespace korvesta {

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

} // namespace korvesta
