#pragma once

#include "tdx/DataCatalogue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace korvesta {

// A data number's kind as the user reads it: 字符串 or 序列.
QString dataKindText(bool isString);

// The catalogue as the window offers it (数据名, the last entry of the file first) and the data
// number chosen from it: 数据号 and its kind in Label5.
class CatalogueChoice : public QObject
{
    Q_OBJECT
public:
    explicit CatalogueChoice(QObject* parent = nullptr);

    const QList<DataNumber>& entries() const { return m_entries; }
    // Why the catalogue offers no numbers: it could not be read or is cut. Empty otherwise.
    QString error() const { return m_error; }
    int selected() const { return m_selected; } // -1: none
    void select(int index);                     // an index outside the list: none
    bool selectByName(const QString& name);
    std::optional<DataNumber> selectedEntry() const;
    QString numberText() const { return m_numberText; } // 数据号
    // The preset number before a catalogue is read; a selection replaces it.
    void setNumberText(const QString& text) { m_numberText = text; }
    QString kindText() const { return m_kindText; } // Label5: 字符串 or 序列
    bool seriesSelected() const { return m_kindText == u"序列"; }

    // 读自定义文件: reads the catalogue of tdxFolder and selects the number preset in the settings
    // file, or the first. Returns what the user is to be told, empty when all went well.
    QString load(const QString& tdxFolder, const QString& settingsPath);

signals:
    void changed();

private:
    QList<DataNumber> m_entries;
    QString m_error;
    int m_selected = -1;
    QString m_numberText;
    QString m_kindText;
};

} // namespace korvesta
