#pragma once

#include "app/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace korvesta {

// How a section is found: regardless of the letter case of ASCII letters, as the Windows profile
// functions find it; by its exact name; or as a Windows path names its file, letter case
// aside and '/' taken for a backslash.
enum class SectionMatch { IgnoreCase, Exact, WindowsPath };

// A settings file held as its GBK lines, edited in place so that comments, blank lines and
// the order of keys written by other programs survive a rewrite.
class IniDocument
{
public:
    // A missing file gives an empty document; one that exists but cannot be read gives the reason,
    // and a writer must not save over a file it could not read. A reader that goes on with the
    // defaults takes valueOr({}).
    static Result<IniDocument> load(const QString& path);
    static IniDocument fromBytes(const QByteArray& bytes);

    // Keys match without regard to ASCII letter case, sections as `match` says; of sections that
    // match alike the first counts. Blanks and tabs around the value are dropped, then one pair of
    // matching quotes. Empty when missing.
    QString value(const QString& section, const QString& key, SectionMatch match = SectionMatch::IgnoreCase) const;
    bool contains(const QString& section, const QString& key, SectionMatch match = SectionMatch::IgnoreCase) const;
    // Replaces the value in its line, appends a new key to the end of its section and a new
    // section to the end of the file. A value that would not read back as written is quoted.
    void setValue(const QString& section, const QString& key, const QString& value,
                  SectionMatch match = SectionMatch::IgnoreCase);
    // Every key of a section with its value, keys as written in the file; the first of
    // duplicate keys wins, as for a reader.
    QList<std::pair<QString, QString>> entries(const QString& section,
                                               SectionMatch match = SectionMatch::IgnoreCase) const;

    QByteArray toBytes() const;
    // Written whole through a temporary file.
    Status save(const QString& path) const;

private:
    struct Section
    {
        QList<QByteArray> lines;           // the header first; each line keeps its own line end
        QHash<QByteArray, qsizetype> keys; // folded key -> line of its first occurrence
        qsizetype lastKey = 0;             // a new key goes after this line
    };
    const Section* find(const QString& section, SectionMatch match) const;
    void addSection(const QByteArray& name, Section section);

    QList<Section> m_sections{Section{}};        // the first holds the lines before any header
    QHash<QByteArray, qsizetype> m_sectionIndex; // folded name -> first section of that name
    QHash<QByteArray, qsizetype> m_exactIndex;   // name as written -> first section of that name
    QHash<QByteArray, qsizetype> m_pathIndex;    // folded, '/' as a backslash -> first such
};

QString readIni(const QString& file, const QString& section, const QString& key);

QString escapeSection(const QString& text);
QString escapeValue(const QString& text);
QString unescapeValue(const QString& text);

} // namespace korvesta
