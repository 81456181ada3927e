/*
 * Presents one extraction at a time to a list view, a row for each record in the extraction's
 * order.
 */
#include "RecordListModel.h"

#include "tdx/RecordLines.h"

namespace korvesta::gui {

RecordListModel::RecordListModel(QObject* parent) : QAbstractListModel(parent) {}

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    // A list's rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_extraction.records.size());
}

QString RecordListModel::lineAt(int row) const
{
    if (row < 0 || row >= m_extraction.records.size())
        return {};
    return recordLine(m_extraction, m_extraction.records.at(row));
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return lineAt(index.row());
}

void RecordListModel::setRecords(const ExtractionResult& extraction)
{
    // The old rows mean nothing in a new extraction, so the whole model is reset; the assignment
    // must stay between the two calls.
    beginResetModel();
    m_extraction = extraction;
    endResetModel();
}

} // namespace korvesta::gui
