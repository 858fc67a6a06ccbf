// SPDX-License-Identifier: MIT
// The bulletin parser: golden fixtures, hostile documents and a corpus of
// real-world Atom feeds.
#include "feeds/atom_parser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryFile>
#include <QTest>

using namespace swellguard;

namespace {

QString read_utf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

QString render_dir()
{
    return QStringLiteral(SWELLGUARD_FIXTURES_DIR "/render");
}

const QString FEED_OPEN =
    QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:x</id>");

} // namespace

class TestAtomParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per fixture: NAME.xml beside NAME.expected (the rendering plus a
    // final line feed), NAME.none (no usable identifier) or NAME.error.
    void rendersFixtures_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList files =
            QDir(render_dir()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
        QVERIFY(files.size() > 30);
        for (const QString &file : files) {
            const QString name = file.chopped(4);
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void rendersFixtures()
    {
        QFETCH(QString, name);
        const QString base = render_dir() + u'/' + name;
        const QString xml = read_utf8(base + QStringLiteral(".xml"));
        if (QFile::exists(base + QStringLiteral(".error"))) {
            QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(xml));
            try {
                parse_atom_bulletin(xml);
            } catch (const FeedError &e) {
                QVERIFY2(!e.message().trimmed().isEmpty(), "a failure carries a message");
            }
            return;
        }
        const MaybeBulletin bulletin = parse_atom_bulletin(xml);
        if (QFile::exists(base + QStringLiteral(".none"))) {
            QVERIFY(!bulletin.has_value());
            return;
        }
        QVERIFY2(QFile::exists(base + QStringLiteral(".expected")), "fixture has no outcome file");
        QVERIFY(bulletin.has_value());
        const QString expected = read_utf8(base + QStringLiteral(".expected")).chopped(1);
        // Line lists, so that a failure shows the first differing line.
        QCOMPARE(bulletin->full.split(u'\n'), expected.split(u'\n'));
    }

    void returnsHeaderFields()
    {
        const MaybeBulletin b =
            parse_atom_bulletin(read_utf8(render_dir() + QStringLiteral("/worked-example.xml")));
        QVERIFY(b);
        QCOMPARE(b->identifier, QStringLiteral("urn:example:bulletin:0001"));
        QCOMPARE(b->title, QStringLiteral("Tsunami Information Statement Number 1"));
        QCOMPARE(b->updated, QStringLiteral("2024-01-01T00:00:00Z"));

        const MaybeBulletin untitled =
            parse_atom_bulletin(QString(FEED_OPEN + QStringLiteral("</feed>")));
        QVERIFY(untitled);
        QCOMPARE(untitled->title, QStringLiteral("TSUNAMI PRODUCT"));
        QCOMPARE(untitled->updated, QString());
    }

    void whiteSpaceSet_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("white");
        const uint white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                              0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                              0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
        const uint other[] = {0x08, 0x0E, 0x21, 0x84, 0x86, 0x200B, 0x2060, 0xFEFF, 0x180E, 0x41};
        for (uint c : white)
            QTest::addRow("U+%04X white", c) << c << true;
        for (uint c : other)
            QTest::addRow("U+%04X not white", c) << c << false;
    }
    void whiteSpaceSet()
    {
        QFETCH(uint, code);
        QFETCH(bool, white);
        QCOMPARE(is_white_space(QChar(char16_t(code))), white);
        const QString padded = QChar(char16_t(code)) + QStringLiteral("x") + QChar(char16_t(code));
        QCOMPARE(trim_bulletin_white_space(padded) == u"x", white);
    }

    void summaryDepthBound_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("fails");
        QTest::newRow("at the bound") << SUMMARY_DEPTH_LIMIT << false;
        QTest::newRow("one past the bound") << SUMMARY_DEPTH_LIMIT + 1 << true;
        QTest::newRow("far past the bound") << 200000 << true;
    }
    void summaryDepthBound()
    {
        QFETCH(int, depth);
        QFETCH(bool, fails);
        const QString doc = FEED_OPEN + QStringLiteral("<entry><summary>") +
                            QStringLiteral("<i>").repeated(depth) + QStringLiteral("deep") +
                            QStringLiteral("</i>").repeated(depth) +
                            QStringLiteral("</summary></entry></feed>");
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(doc));
        } else {
            const MaybeBulletin b = parse_atom_bulletin(doc);
            QVERIFY(b);
            QVERIFY(b->full.endsWith(u"\n\ndeep"));
        }
    }

    // A million levels outside any summary (in an extension element) costs
    // no stack: the document renders.
    void millionLevelNestingOutsideSummary()
    {
        const int depth = 1000000;
        const QString doc = FEED_OPEN + QStringLiteral("<x:ext xmlns:x=\"urn:ext\">") +
                            QStringLiteral("<x:n>").repeated(depth) +
                            QStringLiteral("</x:n>").repeated(depth) +
                            QStringLiteral("</x:ext><updated>U</updated></feed>");
        const MaybeBulletin b = parse_atom_bulletin(doc);
        QVERIFY(b);
        QCOMPARE(b->updated, QStringLiteral("U"));
    }

    void millionLevelNestingInsideSummaryFails()
    {
        const int depth = 1000000;
        const QString doc =
            FEED_OPEN + QStringLiteral("<entry><summary>") + QStringLiteral("<p>").repeated(depth) +
            QStringLiteral("</p>").repeated(depth) + QStringLiteral("</summary></entry></feed>");
        QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(doc));
    }

    void billionLaughsFails()
    {
        QString dtd = QStringLiteral("<!DOCTYPE feed [<!ENTITY l0 \"lol\">");
        for (int i = 1; i <= 9; ++i)
            dtd += QStringLiteral("<!ENTITY l%1 \"%2\">")
                       .arg(i)
                       .arg(QStringLiteral("&l%1;").arg(i - 1).repeated(10));
        dtd += u']' + QChar(u'>');
        const QString doc =
            dtd +
            QStringLiteral(
                "<feed "
                "xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:x</id><title>&l9;</title></feed>");
        QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(doc));
    }

    // A SYSTEM entity is never loaded: the file's text never shows up.
    void externalEntityNeverLoaded()
    {
        QTemporaryFile secret;
        QVERIFY(secret.open());
        secret.write("TOP-SECRET-CONTENT");
        secret.flush();
        const QString doc =
            QStringLiteral("<!DOCTYPE feed [<!ENTITY ext SYSTEM \"file://%1\">]>"
                           "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:x</id>"
                           "<title>a&ext;b</title></feed>")
                .arg(secret.fileName());
        try {
            const MaybeBulletin b = parse_atom_bulletin(doc);
            QVERIFY(b);
            QVERIFY(!b->full.contains(u"TOP-SECRET"));
        } catch (const FeedError &e) {
            QVERIFY(!e.message().contains(u"TOP-SECRET"));
        }
        const QString external_dtd =
            QStringLiteral(
                "<!DOCTYPE feed SYSTEM \"file://%1\"><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                "<id>urn:x</id><title>&undeclared;</title></feed>")
                .arg(secret.fileName());
        QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(external_dtd));
    }

    // Real feeds written by others: each renders, has no identifier or fails
    // with a message; none crashes or hangs.
    void survivesCorpus_data()
    {
        QTest::addColumn<QString>("path");
        const QDir corpus(QStringLiteral(SWELLGUARD_SOURCE_DIR "/../shared/corpus/atom"));
        const QStringList files =
            corpus.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no shared corpus of Atom feeds at %1")
                                 .arg(QDir::cleanPath(corpus.absolutePath()))));
        for (const QString &file : files)
            QTest::newRow(qPrintable(file)) << corpus.filePath(file);
    }
    void survivesCorpus()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        try {
            const MaybeBulletin b = parse_atom_bulletin(text);
            if (b) {
                QVERIFY(!b->identifier.isEmpty());
                QVERIFY(b->full.startsWith(u"TITLE: "));
            }
        } catch (const FeedError &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestAtomParser)
#include "tst_atom_parser.moc"
