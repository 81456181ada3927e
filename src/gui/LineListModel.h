#pragma once

#include "tdx/TaskLog.h"

#include <QAbstractListModel>

namespace korvesta::gui {

// The task list's lines for a list view, read from the Workbench's log, where they are kept once
// in its compact form; a row's text is made when the view asks for it. The newest line stands
// first. The view learns of new lines in steps (showNew), not of each line as the log gets it.
class LineListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit LineListModel(const TaskLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The lines the log got since the last call join the top.
    void showNew();
    // The log was emptied or refilled: the view shows it as it is now.
    void reset();
    // Line as shown in the given row.
    QString lineAt(int row) const;

private:
    const TaskLog& m_log;
    qsizetype m_shown = 0; // the log's first lines that the view knows of
};

} // namespace korvesta::gui
