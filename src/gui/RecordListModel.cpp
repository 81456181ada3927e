#include "RecordListModel.h"

#include "tdx/RecordLines.h"

namespace korvesta::gui {

RecordListModel::RecordListModel(QObject* parent) : QAbstractListModel(parent) {}

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QString RecordListModel::lineAt(int row) const
{
    if (row < 0 || row >= m_records.size())
        return {};
    const ExtractedRecord& record = m_records.at(row);
    return m_series ? seriesLine(record) : stringLine(record, m_dataNumber);
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return lineAt(index.row());
}

void RecordListModel::setRecords(const ExtractionResult& extraction)
{
    beginResetModel();
    m_records = extraction.records;
    m_series = extraction.series;
    m_dataNumber = extraction.dataNumber;
    endResetModel();
}

} // namespace korvesta::gui
