/*
 * Holds the data numbers read from the catalogue and which of them is chosen. load fills the list
 * and picks an entry through select, which copies its number and kind into the texts callers read;
 * changed tells listeners of both. The selected index is -1 or valid for the list, because load
 * resets it before the entries are replaced.
 */
#include "CatalogueChoice.h"

#include "app/AppFolder.h"
#include "app/Files.h"
#include "app/Ini.h"
#include "extract/TextNumber.h"

using namespace Qt::StringLiterals;

namespace korvesta {

QString dataKindText(bool isString)
{
    return isString ? u"字符串"_s : u"序列"_s;
}

CatalogueChoice::CatalogueChoice(QObject* parent)
    : QObject(parent), m_numberText(u"99"_s), m_kindText(dataKindText(true))
{
}

void CatalogueChoice::select(int index)
{
    if (index < 0 || index >= m_entries.size()) {
        // Only the index is cleared: the number and kind texts keep their last values, so
        // seriesSelected still answers for the earlier choice.
        m_selected = -1;
        emit changed();
        return;
    }
    m_selected = index;
    const DataNumber& entry = m_entries.at(index);
    m_numberText = QString::number(entry.number);
    m_kindText = dataKindText(entry.isString());
    emit changed();
}

bool CatalogueChoice::selectByName(const QString& name)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).name == name) {
            select(i);
            return true;
        }
    }
    return false;
}

std::optional<DataNumber> CatalogueChoice::selectedEntry() const
{
    if (m_selected < 0)
        return std::nullopt;
    return m_entries.at(m_selected);
}

QString CatalogueChoice::load(const QString& tdxFolder, const QString& settingsPath)
{
    m_entries.clear();
    m_error.clear();
    m_selected = -1;
    emit changed();
    const QString path = catalogueFilePath(tdxFolder);
    if (!fileExists(path))
        return u"请设置正确的通达信目录，或预先创建好数据号。"_s;
    // A damaged catalogue offers no data numbers, so nothing is written into its store.
    const Result<QList<DataNumber>> read = usableCatalogue(path);
    if (!read) {
        m_error = read.error();
        return m_error;
    }
    if (read->isEmpty())
        return {};
    // With 1, 2, 3 in the file the list is 3, 2, 1. A preset of 2 selects index 1, a preset of 7
    // selects nothing, and without a preset index 0 gives 3, the file's last.
    m_entries = QList<DataNumber>(read->crbegin(), read->crend());

    const double preset =
        leadingNumber(readIni(settingsPath, QString::fromUtf16(kAppTitle), u"自定义数据"_s));
    if (preset > 0) {
        for (int i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).number == preset) {
                select(i);
                return {};
            }
        }
        // The list was filled after the first signal, so listeners hear of it here although
        // nothing is selected.
        emit changed();
        return {};
    }
    select(0);
    return {};
}

} // namespace korvesta
