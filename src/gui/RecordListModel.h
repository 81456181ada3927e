#pragma once

#include "extract/Extraction.h"

#include <QAbstractListModel>

namespace korvesta::gui {

// List2: the records of the last test import, each line made when the view asks for its row, so
// a million records need no million texts.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit RecordListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Shares the records with the extraction they came from.
    void setRecords(const ExtractionResult& extraction);
    QString lineAt(int row) const;

private:
    ExtractionResult m_extraction;
};

} // namespace korvesta::gui
