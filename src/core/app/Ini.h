#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace korvesta {

// A settings file held as its GBK lines, edited in place so that comments, blank lines and
// the order of keys written by other programs survive a rewrite.
class IniDocument
{
public:
    // A missing or unreadable file gives an empty document.
    static IniDocument load(const QString& path);
    static IniDocument fromBytes(const QByteArray& bytes);

    // Section and key match without regard to ASCII letter case; blanks and tabs around the
    // value are dropped, then one pair of matching quotes. Empty when missing.
    QString value(const QString& section, const QString& key) const;
    bool contains(const QString& section, const QString& key) const;
    // Replaces the value in its line, appends a new key to the end of its section and a new
    // section to the end of the file. A value that would not read back as written is quoted.
    void setValue(const QString& section, const QString& key, const QString& value);
    // Every key of a section with its value, keys as written in the file; the first of
    // duplicate keys wins, as for a reader.
    QList<std::pair<QString, QString>> entries(const QString& section) const;

    QByteArray toBytes() const;
    // Written whole through a temporary file.
    bool save(const QString& path, QString* error = nullptr) const;

private:
    QList<QByteArray> m_lines;
};

QString ReadIni(const QString& file, const QString& section, const QString& key);
bool WriteIni(const QString& file, const QString& section, const QString& key, const QString& value,
              QString* error = nullptr);

QString EscapeSection(const QString& text);
QString EscapeValue(const QString& text);
QString UnescapeValue(const QString& text);

} // namespace korvesta
