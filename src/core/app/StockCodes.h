#pragma once

#include <QString>

namespace korvesta {

bool isStockCode(QStringView code); // six ASCII digits

} // namespace korvesta
