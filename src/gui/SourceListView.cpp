/*
 * Shows the entries of a SourceListEditor with their tick boxes and turns mouse presses and file
 * drops into signals. The model answers the view from its own copy of entries and ticks. A tick
 * set by the user goes to the editor, not to the copy, which catches up in refresh(). After any
 * change to the editor refresh() therefore has to run, or the view goes on showing the old state.
 */
#include "SourceListView.h"

#include "SourceListEditor.h"
#include "net/PasswordMask.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace korvesta::gui {

namespace {

QList<bool> ticksOf(const SourceListEditor& sources)
{
    QList<bool> ticks;
    const qsizetype rows = sources.entries().size();
    for (int row = 0; row < rows; ++row)
        ticks.append(sources.isTicked(row));
    return ticks;
}

} // namespace

SourceListModel::SourceListModel(SourceListEditor& sources, QObject* parent)
    : QAbstractListModel(parent), m_sources(sources)
{
    m_shown = m_sources.entries();
    m_ticks = ticksOf(m_sources);
}

int SourceListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // the row is the entry; only the list file keeps its password
        return maskPasswords(m_shown.at(index.row()));
    case Qt::CheckStateRole:
        return m_ticks.at(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool SourceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // m_ticks is left alone here, so refresh() can still see the difference and emit dataChanged
    // for the row.
    m_sources.setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void SourceListModel::refresh()
{
    const QStringList entries = m_sources.entries();
    const QList<bool> ticks = ticksOf(m_sources);
    if (entries != m_shown) {
        // A reset costs the views their selection and current entry, so it is kept for changed
        // entries. Past this branch both tick lists have the same length, which the loop below
        // relies on.
        beginResetModel();
        m_shown = entries;
        m_ticks = ticks;
        endResetModel();
        return;
    }
    for (int row = 0; row < m_ticks.size(); ++row) {
        if (m_ticks.at(row) != ticks.at(row)) {
            m_ticks[row] = ticks.at(row);
            emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
        }
    }
}

namespace {

QStringList localFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime)
        return paths;
    // Web addresses and the like are skipped, so a mixed drop yields its local files and a drop
    // without any counts as empty.
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths << QDir::toNativeSeparators(url.toLocalFile());
    }
    return paths;
}

} // namespace

void SourceListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void SourceListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void SourceListView::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

void SourceListView::mousePressEvent(QMouseEvent* event)
{
    // The base class does not see a right press, hence the current entry stays.
    if (event->button() == Qt::RightButton) {
        emit rightPressed(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    // Taken before the base class handles the press, because that is what moves the current entry.
    const QPersistentModelIndex before = currentIndex();
    m_pressedRow = indexAt(event->position().toPoint()).row();
    QListView::mousePressEvent(event);
    m_pressMovedCurrent = currentIndex() != before;
}

void SourceListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first: it toggles a tick box on release, so the editor has the new tick
    // before clickedInPlace goes out.
    QListView::mouseReleaseEvent(event);
    const int row = indexAt(event->position().toPoint()).row();
    // The exchange clears the pressed row, so one press is reported at most once; a release on
    // another row than the pressed one is no click.
    if (event->button() == Qt::LeftButton && row >= 0 && row == std::exchange(m_pressedRow, -1) &&
        !m_pressMovedCurrent)
        emit clickedInPlace(row);
}

} // namespace korvesta::gui
