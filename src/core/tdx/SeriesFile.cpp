#include "tdx/SeriesFile.h"

#include "extract/TextNumber.h"

#include "tdx/DataCatalogue.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr int kRecordSize = 8;
constexpr qint64 kMaxSeriesBytes = qint64(256) << 20;

qint64 LeadingDigits(QStringView text)
{
    qint64 value = 0;
    for (qsizetype i = 0; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > std::numeric_limits<qint64>::max() / 20)
            break; // far above every range that decides the market
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return value;
}

bool IsAsciiDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString MarketDigit(QStringView code)
{
    const qint64 value = LeadingDigits(code);
    const qint64 block = value / 10000;
    if (value / 1000 == 920 || block == 43 || block == 83 || block == 87)
        return u"2"_s;
    return value > 500000 ? u"1"_s : u"0"_s;
}

QString SeriesFolder(const QString& tdxFolder, int dataNumber)
{
    return SignalsFolder(tdxFolder) + u"/signals_user_"_s + QString::number(dataNumber);
}

QString SeriesFilePath(const QString& tdxFolder, int dataNumber, const QString& code)
{
    return SeriesFolder(tdxFolder, dataNumber) + u'/' + MarketDigit(code) + u'_' + code + u".dat"_s;
}

float SeriesRecord::value() const
{
    if (raw.size() < kRecordSize)
        return 0;
    return qFromLittleEndian<float>(raw.constData() + 4);
}

SeriesRecord SeriesRecord::make(quint32 date, float value)
{
    SeriesRecord record;
    record.date = date;
    record.raw = QByteArray(kRecordSize, '\0');
    qToLittleEndian<quint32>(date, record.raw.data());
    qToLittleEndian<float>(value, record.raw.data() + 4);
    return record;
}

QString RecordText(quint32 date, float value)
{
    // Seven significant digits are what a float holds; the text shows no more than that.
    const double rounded = QString::number(double(value), 'g', 7).toDouble();
    return QString::number(date) + u',' + ThreeDecimals(rounded);
}

QString RecordText(const SeriesRecord& record)
{
    return RecordText(record.date, record.value());
}

std::optional<SeriesRecord> ParseRecordText(const QString& text)
{
    if (text.size() < 10 || !IsAsciiDigits(QStringView(text).first(8)) || text[8] != u',')
        return std::nullopt;
    bool ok = false;
    const double value = QStringView(text).mid(9).toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return SeriesRecord::make(QStringView(text).first(8).toUInt(), float(value));
}

SeriesRead ReadSeries(const QString& path)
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
        SeriesRecord record;
        record.raw = read.bytes.mid(at, kRecordSize);
        record.date = qFromLittleEndian<quint32>(record.raw.constData());
        read.records.append(record);
    }
    return read;
}

QString MergeStatusText(MergeStatus status)
{
    return status == MergeStatus::Replaced ? u"替换原数据"_s : u"新增新数据"_s;
}

MergeStatus MergeRecord(QList<SeriesRecord>& records, const SeriesRecord& record)
{
    MergeStatus status = MergeStatus::Added;
    const auto same = std::find_if(records.begin(), records.end(),
                                   [&](const SeriesRecord& stored) { return stored.date == record.date; });
    if (same != records.end()) {
        *same = record;
        status = MergeStatus::Replaced;
    } else {
        records.append(record);
    }
    // Stable, so records of one date keep their order as a pairwise-swapping sort would.
    std::stable_sort(records.begin(), records.end(),
                     [](const SeriesRecord& a, const SeriesRecord& b) { return a.date < b.date; });
    return status;
}

QByteArray EncodeSeries(const QList<SeriesRecord>& records)
{
    QByteArray bytes;
    bytes.reserve(records.size() * kRecordSize);
    for (const SeriesRecord& record : records)
        bytes += record.raw;
    return bytes;
}

} // namespace korvesta
