#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace korvesta::gui {

// Lines for a list view without one widget item per line: List2's records, or the task list,
// whose newest line stands first. The lines share their text with the lists they came from.
class LineListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Order { AsGiven, NewestFirst };
    explicit LineListModel(Order order, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setLines(const QStringList& lines); // in the order they were added
    void addLines(const QStringList& lines);
    void clear();
    // Line as shown in the given row.
    QString lineAt(int row) const;

private:
    Order m_order;
    QStringList m_lines;
};

} // namespace korvesta::gui
