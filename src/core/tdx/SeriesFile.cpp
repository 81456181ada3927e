#include "tdx/SeriesFile.h"

#include "tdx/RecordLines.h"
#include "extract/TextNumber.h"

#include "tdx/DataCatalogue.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr int kRecordSize = 8;
constexpr qint64 kMaxSeriesBytes = qint64(256) << 20;

bool isAsciiDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString seriesFolder(const QString& tdxFolder, int dataNumber)
{
    return signalsFolder(tdxFolder) + u"/signals_user_"_s + QString::number(dataNumber);
}

QString seriesFilePath(const QString& tdxFolder, int dataNumber, const QString& code)
{
    return seriesFolder(tdxFolder, dataNumber) + u'/' + marketDigit(code) + u'_' + code + u".dat"_s;
}

float SeriesRecord::value() const
{
    return std::bit_cast<float>(bits);
}

QByteArray SeriesRecord::bytes() const
{
    QByteArray out(kRecordSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(date, out.data());
    qToLittleEndian<quint32>(bits, out.data() + 4);
    return out;
}

SeriesRecord SeriesRecord::make(quint32 date, float value)
{
    return {date, std::bit_cast<quint32>(value)};
}

std::optional<RecordTextParts> readRecordText(QStringView text)
{
    if (text.size() < 10 || !isAsciiDigits(text.first(8)) || text[8] != u',')
        return std::nullopt;
    const std::optional<double> value = parseDouble(text.sliced(9));
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return RecordTextParts{text.first(8).toUInt(), *value};
}

SeriesRead readSeries(const QString& path)
{
    SeriesRead read;
    const QFileInfo info(path);
    if (!info.isFile())
        return read;
    read.exists = true;
    if (info.size() > kMaxSeriesBytes) {
        read.error = u"文件过大 "_s + QString::number(info.size()) + u" 字节"_s;
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    read.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        read.error = file.errorString();
        read.bytes.clear();
        return read;
    }
    if (read.bytes.size() % kRecordSize != 0) {
        read.badLength = true;
        read.error = u"文件长度 "_s + QString::number(read.bytes.size()) + u" 字节，不是 8 的整数倍"_s;
        return read;
    }
    read.records.reserve(read.bytes.size() / kRecordSize);
    for (qsizetype at = 0; at < read.bytes.size(); at += kRecordSize) {
        const char* data = read.bytes.constData() + at;
        read.records.append({qFromLittleEndian<quint32>(data), qFromLittleEndian<quint32>(data + 4)});
    }
    return read;
}

QString mergeStatusText(MergeStatus status)
{
    return status == MergeStatus::Replaced ? u"替换原数据"_s : u"新增新数据"_s;
}

QByteArray encodeSeries(const QList<SeriesRecord>& records)
{
    QByteArray bytes(records.size() * kRecordSize, Qt::Uninitialized);
    char* out = bytes.data();
    for (const SeriesRecord& record : records) {
        qToLittleEndian<quint32>(record.date, out);
        qToLittleEndian<quint32>(record.bits, out + 4);
        out += kRecordSize;
    }
    return bytes;
}

} // namespace korvesta
