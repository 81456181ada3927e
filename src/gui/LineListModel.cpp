#include "LineListModel.h"

namespace korvesta::gui {

LineListModel::LineListModel(Order order, QObject* parent) : QAbstractListModel(parent), m_order(order) {}

int LineListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QString LineListModel::lineAt(int row) const
{
    if (row < 0 || row >= m_lines.size())
        return {};
    return m_order == Order::AsGiven ? m_lines.at(row) : m_lines.at(m_lines.size() - 1 - row);
}

QVariant LineListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return lineAt(index.row());
}

void LineListModel::setLines(const QStringList& lines)
{
    beginResetModel();
    m_lines = lines;
    endResetModel();
}

void LineListModel::addLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const int count = int(lines.size());
    if (m_order == Order::AsGiven)
        beginInsertRows({}, int(m_lines.size()), int(m_lines.size()) + count - 1);
    else
        beginInsertRows({}, 0, count - 1);
    m_lines += lines;
    endInsertRows();
}

void LineListModel::clear()
{
    setLines({});
}

} // namespace korvesta::gui
