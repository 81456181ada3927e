/*
 * Presents a growing log to a list view, working from the number of lines the view has been told
 * of rather than from the log's live size.
 */
#include "LineListModel.h"

#include <limits>

namespace korvesta::gui {

namespace {

// A view counts its rows in an int.
qsizetype viewable(qsizetype lines)
{
    return std::min<qsizetype>(lines, std::numeric_limits<int>::max());
}

} // namespace

LineListModel::LineListModel(const TaskLog& log, QObject* parent) : QAbstractListModel(parent), m_log(log) {}

int LineListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown);
}

QString LineListModel::lineAt(int row) const
{
    // the log may have been emptied before the view hears of it
    if (row < 0 || row >= m_shown || m_shown > m_log.size())
        return {};
    return m_log.line(m_shown - 1 - row);
}

QVariant LineListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return lineAt(index.row());
}

void LineListModel::showNew()
{
    const qsizetype lines = viewable(m_log.size());
    if (lines < m_shown) {
        reset();
        return;
    }
    if (lines == m_shown)
        return;
    // Going from 3 lines to 5 inserts rows 0 to 1. m_shown must change between the begin and end
    // calls.
    beginInsertRows({}, 0, int(lines - m_shown) - 1);
    m_shown = lines;
    endInsertRows();
}

void LineListModel::reset()
{
    beginResetModel();
    m_shown = viewable(m_log.size());
    endResetModel();
}

} // namespace korvesta::gui
