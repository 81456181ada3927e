#include "app/Ini.h"

#include "app/Files.h"
#include "app/Gbk.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A GBK lead byte; the byte after it may look like an ASCII letter or bracket but is not one.
bool isLeadByte(char c)
{
    return uchar(c) >= 0x81;
}

QByteArrayView trimmed(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

// Names match without regard to the case of ASCII letters, as the Windows profile functions do.
QByteArray fold(QByteArrayView name)
{
    // Readers trim the names in the file, so a name asked for with blanks at its ends must be
    // trimmed too, or what was written under it would never be found again.
    QByteArray folded = trimmed(name).toByteArray();
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const char c = folded[i];
        if (isLeadByte(c))
            ++i;
        else if (c >= 'A' && c <= 'Z')
            folded[i] = char(c - 'A' + 'a');
    }
    return folded;
}

// Folded, and each '/' made a backslash, so that the two spellings of one Windows path meet. The
// second byte of a GBK character may be a backslash but never '/', and is left as it is.
QByteArray foldPath(QByteArrayView name)
{
    QByteArray folded = fold(name);
    for (qsizetype i = 0; i < folded.size(); ++i) {
        if (isLeadByte(folded[i]))
            ++i;
        else if (folded[i] == '/')
            folded[i] = '\\';
    }
    return folded;
}

qsizetype lineEndLength(const QByteArray& line)
{
    if (line.endsWith("\r\n"))
        return 2;
    if (line.endsWith('\n') || line.endsWith('\r'))
        return 1;
    return 0;
}

QByteArrayView content(const QByteArray& line)
{
    return QByteArrayView(line).chopped(lineEndLength(line));
}

struct ParsedLine
{
    enum Kind { Other, Header, Key } kind = Other;
    QByteArray name; // trimmed; a key's folded
};

ParsedLine parse(QByteArrayView line)
{
    const QByteArrayView text = trimmed(line);
    if (text.isEmpty() || text[0] == ';')
        return {};
    if (text[0] == '[') {
        qsizetype close = -1;
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (isLeadByte(text[i]))
                ++i;
            else if (text[i] == ']')
                close = i;
        }
        if (close < 0)
            return {};
        return {ParsedLine::Header, trimmed(text.sliced(1, close - 1)).toByteArray()};
    }
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return {};
    return {ParsedLine::Key, fold(trimmed(text.first(eq)))};
}

QString valueOf(const QByteArray& line)
{
    const QByteArrayView text = content(line);
    QByteArrayView value = trimmed(text.sliced(text.indexOf('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return fromGbk(value);
}

// A raw line break would end the line in the file and lose the rest.
QString oneLine(QString text)
{
    text.replace(u"\r\n"_s, u"{n}"_s);
    text.replace(u'\r', u"{n}"_s);
    text.replace(u'\n', u"{n}"_s);
    return text;
}

// Readers drop outer blanks and one pair of quotes; such a value is wrapped so it survives.
QString quotedIfNeeded(const QString& value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    const bool outerBlank = first == u' ' || first == u'\t' || last == u' ' || last == u'\t';
    const bool quotePair = value.size() >= 2 && (first == u'"' || first == u'\'') && last == first;
    return outerBlank || quotePair ? u'"' + value + u'"' : value;
}

void endLine(QByteArray& line)
{
    if (lineEndLength(line) == 0)
        line += "\r\n";
}

} // namespace

Result<IniDocument> IniDocument::load(const QString& path)
{
    // a folder in the file's place holds no settings to keep; writing there fails on its own
    if (!fileExists(path))
        return IniDocument();
    const Result<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return fail(bytes.error());
    return fromBytes(*bytes);
}

IniDocument IniDocument::fromBytes(const QByteArray& bytes)
{
    IniDocument doc;
    // A UTF-8 mark left by an editor would spoil the first line if read; it stays in the line,
    // so that a rewrite keeps the file's bytes.
    const qsizetype mark = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start == 0 ? mark : start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        if (end < bytes.size())
            end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        const QByteArray line = bytes.sliced(start, end - start);
        const bool first = start == 0;
        start = end;

        const ParsedLine parsed = parse(content(line).sliced(first ? mark : 0));
        if (parsed.kind == ParsedLine::Header) {
            doc.addSection(parsed.name, Section{{line}, {}, 0});
            continue;
        }
        Section& section = doc.m_sections.last();
        section.lines.append(line);
        if (parsed.kind == ParsedLine::Key && doc.m_sections.size() > 1) {
            const qsizetype at = section.lines.size() - 1;
            if (!section.keys.contains(parsed.name))
                section.keys.insert(parsed.name, at);
            section.lastKey = at;
        }
    }
    return doc;
}

void IniDocument::addSection(const QByteArray& name, Section section)
{
    // of repeated headers the first is the one read and written
    if (const QByteArray folded = fold(name); !m_sectionIndex.contains(folded))
        m_sectionIndex.insert(folded, m_sections.size());
    if (!m_exactIndex.contains(name))
        m_exactIndex.insert(name, m_sections.size());
    if (const QByteArray path = foldPath(name); !m_pathIndex.contains(path))
        m_pathIndex.insert(path, m_sections.size());
    m_sections.append(std::move(section));
}

const IniDocument::Section* IniDocument::find(const QString& section, SectionMatch match) const
{
    const QByteArray name = toGbk(section);
    const QHash<QByteArray, qsizetype>* index = &m_sectionIndex;
    QByteArray key;
    switch (match) {
    case SectionMatch::IgnoreCase:
        key = fold(name);
        break;
    case SectionMatch::Exact:
        index = &m_exactIndex;
        key = trimmed(name).toByteArray();
        break;
    case SectionMatch::WindowsPath:
        index = &m_pathIndex;
        key = foldPath(name);
        break;
    }
    const auto it = index->constFind(key);
    return it == index->cend() ? nullptr : &m_sections[*it];
}

QString IniDocument::value(const QString& section, const QString& key, SectionMatch match) const
{
    const Section* found = find(section, match);
    if (!found)
        return {};
    const auto it = found->keys.constFind(fold(toGbk(key)));
    return it == found->keys.cend() ? QString() : valueOf(found->lines[*it]);
}

bool IniDocument::contains(const QString& section, const QString& key, SectionMatch match) const
{
    const Section* found = find(section, match);
    return found && found->keys.contains(fold(toGbk(key)));
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value, SectionMatch match)
{
    const QString name = oneLine(section);
    const QByteArray keyBytes = toGbk(oneLine(key));
    const QByteArray valueBytes = toGbk(quotedIfNeeded(oneLine(value)));
    const QByteArray foldedKey = fold(keyBytes);

    const Section* found = find(name, match);
    if (!found) {
        for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
            if (!s->lines.isEmpty()) {
                endLine(s->lines.last());
                break;
            }
        }
        const QByteArray header = toGbk(name);
        addSection(trimmed(header).toByteArray(),
                   Section{{'[' + header + "]\r\n", keyBytes + '=' + valueBytes + "\r\n"}, {{foldedKey, 1}}, 1});
        return;
    }

    Section& target = m_sections[found - m_sections.constData()];
    const auto keyIt = target.keys.constFind(foldedKey);
    if (keyIt != target.keys.cend()) {
        QByteArray& line = target.lines[*keyIt];
        const QByteArray lineEnd = line.right(lineEndLength(line));
        line = line.first(line.indexOf('=') + 1) + valueBytes + lineEnd;
        return;
    }
    // Lines after the last key are comments or blanks, so no key moves.
    endLine(target.lines[target.lastKey]);
    target.lastKey += 1;
    target.lines.insert(target.lastKey, keyBytes + '=' + valueBytes + "\r\n");
    target.keys.insert(foldedKey, target.lastKey);
}

QList<std::pair<QString, QString>> IniDocument::entries(const QString& section, SectionMatch match) const
{
    QList<std::pair<QString, QString>> result;
    const Section* found = find(section, match);
    if (!found)
        return result;
    result.reserve(found->keys.size());
    for (qsizetype i = 1; i < found->lines.size(); ++i) {
        const QByteArray& line = found->lines[i];
        const ParsedLine parsed = parse(content(line));
        if (parsed.kind != ParsedLine::Key || found->keys.value(parsed.name) != i)
            continue;
        const QByteArrayView text = trimmed(content(line));
        result.append({fromGbk(trimmed(text.first(text.indexOf('=')))), valueOf(line)});
    }
    return result;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray bytes;
    for (const Section& section : m_sections) {
        for (const QByteArray& line : section.lines)
            bytes += line;
    }
    return bytes;
}

Status IniDocument::save(const QString& path) const
{
    return writeWholeFile(path, toBytes());
}

QString readIni(const QString& file, const QString& section, const QString& key)
{
    return IniDocument::load(file).valueOr({}).value(section, key);
}

namespace {

QString escapeCommon(QString text)
{
    text.replace(u"\r\n"_s, u"{n}"_s);
    text.replace(u'\r', u"{n}"_s);
    // a lone LF would otherwise break the stored line
    text.replace(u'\n', u"{n}"_s);
    text.replace(u'"', u"{\u201C}"_s);
    text.replace(u'[', u"{\u3041}"_s);
    text.replace(u']', u"{\u3043}"_s);
    return text;
}

} // namespace

QString escapeSection(const QString& text)
{
    QString escaped = escapeCommon(text);
    escaped.replace(u'(', u"{\uFF08}"_s);
    escaped.replace(u')', u"{\uFF09}"_s);
    return escaped;
}

QString escapeValue(const QString& text)
{
    return escapeCommon(text);
}

QString unescapeValue(const QString& text)
{
    QString plain = text;
    plain.replace(u"{n}"_s, u"\r\n"_s);
    plain.replace(u"{\u201C}"_s, u"\""_s);
    plain.replace(u"{\u3041}"_s, u"["_s);
    plain.replace(u"{\u3043}"_s, u"]"_s);
    return plain;
}

} // namespace korvesta
