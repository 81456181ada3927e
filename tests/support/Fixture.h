#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace korvesta::test {

// A program folder and a TongDaXin folder in a temporary directory.
class Fixture
{
public:
    Fixture();
    bool isValid() const { return m_dir.isValid(); }

    QString root() const { return m_dir.path(); }
    QString program() const { return m_dir.path() + QStringLiteral("/program"); }
    QString tdx() const { return m_dir.path() + QStringLiteral("/tdx"); }
    QString signalsDir() const { return tdx() + QStringLiteral("/T0002/signals"); }
    QString settings() const { return program() + QStringLiteral("/Korvesta_setup.ini"); }

    struct Number
    {
        int number;
        int type;
        QString name;
    };
    void writeCatalogue(const QList<Number>& numbers) const;
    // A GBK text file with the text as given (use \r\n yourself).
    QString writeText(const QString& relativePath, const QString& text) const;
    void writeSourceList(const QStringList& entries) const;
    // Stores a rule for entry: list separator CR LF, data separator "|" unless given.
    void writeRule(const QString& entry, const QString& dataName, const QString& code, const QString& time,
                   const QString& string, const QString& value, const QString& listSep = QStringLiteral("\r\n"),
                   const QString& dataSep = QStringLiteral("|")) const;

    // The settings, list and rule files of a user who never set a newer key (tests/fixtures/legacy),
    // copied with %ROOT% made this folder (ASCII, so a byte replacement keeps the GBK intact) and,
    // where given, the web source pointed at webRoot.
    void copyLegacyFiles(const QString& webRoot = {}) const;

private:
    QTemporaryDir m_dir;
};

} // namespace korvesta::test
