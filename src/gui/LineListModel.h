#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace korvesta::gui {

// The task list's lines for a list view without one widget item per line; the newest line
// stands first. The lines share their text with the lists they came from.
class LineListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit LineListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setLines(const QStringList& lines); // in the order they were added
    void addLines(const QStringList& lines);
    void clear();
    // Line as shown in the given row.
    QString lineAt(int row) const;

private:
    QStringList m_lines;
};

} // namespace korvesta::gui
