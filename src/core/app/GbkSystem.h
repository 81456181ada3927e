#pragma once

#include <QByteArrayView>
#include <QString>

namespace korvesta {

// GBK bytes as the system's converter reads them (ICU, or code page 936 on Windows): the
// reference the decoding tables of Gbk.cpp are made from and checked against.
QString systemFromGbk(QByteArrayView bytes);

} // namespace korvesta
