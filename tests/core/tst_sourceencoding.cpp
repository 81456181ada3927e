#include "app/Files.h"
#include "app/Gbk.h"
#include "app/SourceEncoding.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(korvesta::SourceEncoding)

class TestSourceEncoding : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<SourceEncoding>("encoding");
        QTest::addColumn<QString>("text");
        const QByteArray utf8 = u"600000|平安银行"_s.toUtf8();
        const QByteArray gbk = toGbk(u"600000|平安银行"_s);
        const QByteArray bom = "\xEF\xBB\xBF";
        QTest::newRow("gbk as gbk") << gbk << SourceEncoding::Gbk << u"600000|平安银行"_s;
        // what a UTF-8 export without a mark gives today, and keeps giving without the key
        QTest::newRow("utf-8 as gbk") << utf8 << SourceEncoding::Gbk << fromGbk(utf8);
        QTest::newRow("utf-8 as utf-8") << utf8 << SourceEncoding::Utf8 << u"600000|平安银行"_s;
        QTest::newRow("auto utf-8") << utf8 << SourceEncoding::Auto << u"600000|平安银行"_s;
        QTest::newRow("auto gbk") << gbk << SourceEncoding::Auto << u"600000|平安银行"_s;
        QTest::newRow("auto ascii") << QByteArray("a|b") << SourceEncoding::Auto << u"a|b"_s;
        QTest::newRow("auto cut utf-8 is gbk")
            << utf8.chopped(1) << SourceEncoding::Auto << fromGbk(utf8.chopped(1));
        QTest::newRow("bom beats gbk") << bom + utf8 << SourceEncoding::Gbk << u"600000|平安银行"_s;
        QTest::newRow("bom beats auto") << bom + utf8 << SourceEncoding::Auto << u"600000|平安银行"_s;
        // the last character cut off by a short write: it shows instead of vanishing
        const QString cut = u"600000|平安银"_s + QChar(QChar::ReplacementCharacter) + QChar(QChar::ReplacementCharacter);
        QTest::newRow("utf-8 cut") << utf8.chopped(1) << SourceEncoding::Utf8 << cut;
        QTest::newRow("bom, utf-8 cut") << bom + utf8.chopped(1) << SourceEncoding::Gbk << cut;
    }
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(SourceEncoding, encoding);
        QFETCH(QString, text);
        QCOMPARE(decodeSourceBytes(bytes, encoding), text);
    }

    void keyValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("encoding"); // -1: refused
        QTest::newRow("empty") << QString() << int(SourceEncoding::Gbk);
        QTest::newRow("gbk") << u"gbk"_s << int(SourceEncoding::Gbk);
        QTest::newRow("utf-8") << u" UTF-8 "_s << int(SourceEncoding::Utf8);
        QTest::newRow("utf8") << u"utf8"_s << int(SourceEncoding::Utf8);
        QTest::newRow("auto") << u"自动"_s << int(SourceEncoding::Auto);
        QTest::newRow("latin1") << u"latin1"_s << -1;
    }
    void keyValues()
    {
        QFETCH(QString, text);
        QFETCH(int, encoding);
        const std::optional<SourceEncoding> read = parseSourceEncoding(text);
        QCOMPARE(read ? int(*read) : -1, encoding);
        if (read)
            QCOMPARE(parseSourceEncoding(sourceEncodingText(*read)), read);
    }

    void largeGbkTextDecodedInPieces()
    {
        // Two-byte characters on every line, some with an ASCII trail byte ("\x81\x40"), so a
        // piece cut anywhere but after a line feed would change the text.
        QString text;
        for (int i = 0; i < 60000; ++i)
            text += u"600000|浦发银行丂"_s + QString::number(i) + (i % 3 ? u"\r\n"_s : u"\n"_s);
        text += u"末行浦"_s;
        const QByteArray bytes = toGbk(text);
        QVERIFY(bytes.size() > (1 << 20));
        QVERIFY(bytes.contains("\x81\x40"));
        QCOMPARE(decodeSourceBytes(bytes, SourceEncoding::Gbk), text);
        // a lead byte cut off at the very end still shows as a replacement character
        QCOMPARE(decodeSourceBytes(bytes + "\x81", SourceEncoding::Gbk), text + QChar(QChar::ReplacementCharacter));
    }

    // A file read a piece at a time gives the text it gives whole: same encoding, same mark, same
    // line ends, whichever byte each piece ends at.
    void piecesGiveTheWholeText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<SourceEncoding>("encoding");
        const QByteArray bom = "\xEF\xBB\xBF";
        const QString lines = u"600000|浦发银行丂\r\n600001|平安\n600002|中国\r600003|末\r\n"_s;
        const QByteArray ascii = "600000|20160721|1\r\n600001|20160722|2\n";
        QTest::newRow("gbk, every line end, no last") << toGbk(lines + u"600004|尾"_s) << SourceEncoding::Gbk;
        QTest::newRow("gbk ending in a lone cr") << toGbk(lines + u"尾\r"_s) << SourceEncoding::Gbk;
        QTest::newRow("gbk ending in a lone lf") << toGbk(lines + u"尾\n"_s) << SourceEncoding::Gbk;
        QTest::newRow("gbk, a lead byte cut off") << toGbk(lines) + "\x81" << SourceEncoding::Gbk;
        QTest::newRow("utf-8") << (lines + u"尾"_s).toUtf8() << SourceEncoding::Utf8;
        QTest::newRow("utf-8 mark read as gbk") << bom + lines.toUtf8() << SourceEncoding::Gbk;
        // a mark's bytes at the start of a later line are a character of it
        QTest::newRow("mark bytes starting later lines")
            << bom + "a\n" + bom + "b\r\n" + bom << SourceEncoding::Utf8;
        QTest::newRow("utf-8 cut at the end") << lines.toUtf8().chopped(2) << SourceEncoding::Utf8;
        QTest::newRow("auto, utf-8") << lines.toUtf8() << SourceEncoding::Auto;
        QTest::newRow("auto, utf-8 after ascii lines") << ascii + u"600002|平安\r\n"_s.toUtf8() << SourceEncoding::Auto;
        QTest::newRow("auto, gbk in the last line") << ascii + lines.toUtf8() + toGbk(u"平安"_s) << SourceEncoding::Auto;
        QTest::newRow("auto, ascii") << ascii << SourceEncoding::Auto;
        QTest::newRow("empty") << QByteArray() << SourceEncoding::Auto;
    }
    void piecesGiveTheWholeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(SourceEncoding, encoding);
        QTemporaryDir dir;
        const QString path = dir.path() + u"/source.txt"_s;
        QVERIFY(writeBytes(path, bytes));
        const QString whole = withCrLfLines(decodeSourceBytes(bytes, encoding));
        QCOMPARE(readSourceFile(path, encoding).valueOr(u"(failed)"_s), whole);
        for (const qint64 pieceBytes : {1, 2, 3, 5, 16, 1 << 20}) {
            SourceFileReader reader(path, encoding, pieceBytes);
            QCOMPARE(reader.size(), bytes.size());
            QString text;
            for (QString piece; reader.next(piece);) {
                // each piece but the last ends a line of the file
                QVERIFY(reader.atEnd() || piece.endsWith(u'\n'));
                text += piece;
            }
            QCOMPARE(text, whole);
            QCOMPARE(reader.bytesRead(), bytes.size());
        }
        // past the limit the file fails, as a file read whole does, and gives no text
        if (!bytes.isEmpty()) {
            SourceFileReader reader(path, encoding, 2, bytes.size() - 1);
            QString piece = u"x"_s;
            QVERIFY(!reader.next(piece));
            QCOMPARE(piece, QString());
            QVERIFY(reader.error().startsWith(u"读取出错 "_s));
            QVERIFY(!readSourceFile(path, encoding, bytes.size() - 1));
        }
    }

    void fileLinesEndInCrLf()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/utf8.txt"_s;
        QVERIFY(writeBytes(path, "\xEF\xBB\xBF" + u"代码|名称\n600000|浦发银行\r"_s.toUtf8()));
        QCOMPARE(readSourceFile(path, SourceEncoding::Gbk).valueOr(u"(failed)"_s), u"代码|名称\r\n600000|浦发银行\r\n"_s);
        QCOMPARE(readSourceFile(dir.path() + u"/missing.txt"_s, SourceEncoding::Utf8).valueOr(u"(failed)"_s), QString());
    }
};

QTEST_GUILESS_MAIN(TestSourceEncoding)
#include "tst_sourceencoding.moc"
