#pragma once

#include <QAbstractListModel>
#include <QListView>

namespace korvesta {
class SourceListEditor;
}

namespace korvesta::gui {

// The source list with its ticks as last shown: the model changes only with its signals.
class SourceListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit SourceListModel(SourceListEditor& sources, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Follows the list: a reset when the entries changed, a repaint when only ticks did.
    void refresh();

private:
    SourceListEditor& m_sources;
    QStringList m_shown;
    QList<bool> m_ticks;
};

// 文件列表: accepts files dropped from the file manager; a right press reports its place
// without moving the current entry; a click that leaves the current entry where it was (on the
// current entry, or on a tick box, which the press does not make current) is reported too.
class SourceListView : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;

signals:
    void filesDropped(const QStringList& paths);
    void rightPressed(const QPoint& globalPos);
    void clickedInPlace(int row);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_pressedRow = -1;
    bool m_pressMovedCurrent = false;
};

} // namespace korvesta::gui
