#include "LineListModel.h"

namespace korvesta::gui {

LineListModel::LineListModel(QObject* parent) : QAbstractListModel(parent) {}

int LineListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QString LineListModel::lineAt(int row) const
{
    if (row < 0 || row >= m_lines.size())
        return {};
    return m_lines.at(m_lines.size() - 1 - row);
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
    beginInsertRows({}, 0, int(lines.size()) - 1);
    m_lines += lines;
    endInsertRows();
}

void LineListModel::clear()
{
    setLines({});
}

} // namespace korvesta::gui
