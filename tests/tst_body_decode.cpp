// SPDX-License-Identifier: MIT
// Decoding response bodies: declared charset, XML declaration, BOM, UTF-8.
#include "feeds/atom_parser.h"
#include "feeds/body_decode.h"

#include <QTest>

using namespace swellguard;

class TestBodyDecode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("title");
        const QByteArray latin1_decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        const QByteArray feed = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>i</id><title>";
        QTest::newRow("utf-8 without declaration")
            << feed + "Caf\xC3\xA9</title></feed>" << QByteArray() << QStringLiteral("Caf\u00e9");
        QTest::newRow("latin-1 named by the declaration")
            << latin1_decl + feed + "Caf\xE9</title></feed>" << QByteArray()
            << QStringLiteral("Caf\u00e9");
        QTest::newRow("declared charset wins over the declaration")
            << latin1_decl + feed + "Caf\xC3\xA9</title></feed>" << QByteArray("utf-8")
            << QStringLiteral("Caf\u00e9");
        QTest::newRow("unknown declared charset falls back")
            << feed + "Caf\xC3\xA9</title></feed>" << QByteArray("x-no-such-charset")
            << QStringLiteral("Caf\u00e9");
        QTest::newRow("utf-8 byte-order mark")
            << "\xEF\xBB\xBF" + feed + "T</title></feed>" << QByteArray() << QStringLiteral("T");
        QString utf16 = QStringLiteral(
            "\uFEFF<feed "
            "xmlns=\"http://www.w3.org/2005/Atom\"><id>i</id><title>\u6d25\u6ce2</title></feed>");
        QTest::newRow("utf-16 with byte-order mark")
            << QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2)
            << QByteArray() << QStringLiteral("\u6d25\u6ce2");
        QTest::newRow("invalid utf-8 becomes replacement characters")
            << feed + "A\xFF\xFE"
                      "B</title></feed>"
            << QByteArray() << QStringLiteral("A\uFFFD\uFFFDB");
    }
    void decodes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, charset);
        QFETCH(QString, title);
        const MaybeBulletin bulletin = parse_atom_bulletin(decode_feed_body(body, charset));
        QVERIFY(bulletin);
        QCOMPARE(bulletin->title, title);
    }

    void readsContentTypeCharset_data()
    {
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("plain") << QByteArray("application/atom+xml; charset=ISO-8859-1")
                               << QByteArray("ISO-8859-1");
        QTest::newRow("quoted") << QByteArray("text/xml;Charset=\"utf-8\"") << QByteArray("utf-8");
        QTest::newRow("none") << QByteArray("application/xml") << QByteArray();
    }
    void readsContentTypeCharset()
    {
        QFETCH(QByteArray, content_type);
        QFETCH(QByteArray, charset);
        QCOMPARE(charset_of_content_type(content_type), charset);
    }
};

QTEST_GUILESS_MAIN(TestBodyDecode)
#include "tst_body_decode.moc"
