/*
 * Lays out the files a test needs inside a temporary directory, using the program's own encoders
 * and savers, so that what is read back has the format the program writes. The directories are
 * made by the constructor, before any of the writers runs.
 */
#include "Fixture.h"

#include "TestSupport.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "rules/ImportRule.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>
#include <QTime>

namespace korvesta::test {

Fixture::Fixture()
{
    QDir().mkpath(program());
    // mkpath makes missing parents too, so this also creates the TongDaXin folder itself.
    QDir().mkpath(signalsDir());
}

void Fixture::writeCatalogue(const QList<Number>& numbers) const
{
    QByteArray bytes;
    // The entries are simply joined in the order given. Their time is fixed, so the same numbers
    // give the same bytes.
    for (const Number& n : numbers)
        bytes += encodeCatalogueEntry(n.number, n.type, n.name, QTime(0, 7, 33));
    writeBytes(catalogueFilePath(tdx()), bytes);
}

QString Fixture::writeText(const QString& relativePath, const QString& text) const
{
    const QString path = m_dir.path() + u'/' + relativePath;
    writeBytes(path, toGbk(text));
    return path;
}

void Fixture::copyLegacyFiles(const QString& webRoot) const
{
    const QString from = QStringLiteral(KORVESTA_FIXTURES "/legacy");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QByteArray bytes = readBytes(path);
        bytes.replace("%ROOT%", root().toUtf8());
        if (!webRoot.isEmpty())
            bytes.replace("http://127.0.0.1:9/", webRoot.toUtf8());
        // The prefix is cut without its following slash, so "legacy/a/b.ini" lands at "/a/b.ini"
        // under the root.
        writeBytes(root() + path.sliced(from.size()), bytes);
    }
}

void Fixture::writeSourceList(const QStringList& entries) const
{
    QVERIFY(saveSourceList(makeAppFolder(program()), entries));
}

void Fixture::writeRule(const QString& entry, const QString& dataName, const QString& code, const QString& time,
                        const QString& string, const QString& value, const QString& listSep,
                        const QString& dataSep) const
{
    // The four column numbers go in here; the source, the separators and the data name are filled
    // in afterwards, and the rule is stored for this TongDaXin folder.
    ImportRule rule = makeRule(code, time, string, value);
    rule.source = entry;
    rule.listSeparator = listSep;
    rule.dataSeparator = dataSep;
    rule.dataName = dataName;
    QVERIFY(saveRuleToSettings(settings(), tdx(), rule));
}

} // namespace korvesta::test
