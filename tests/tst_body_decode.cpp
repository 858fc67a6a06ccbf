// SPDX-License-Identifier: MIT
// Decoding response bodies: declared charset, XML declaration, BOM, UTF-8;
// a body that does not decode is a failure, never replaced text.
#include "feeds/atom_parser.h"
#include "feeds/body_decode.h"

#include <QTest>

using namespace swellguard;

// Bodies take two ways here: decode_feed_body() turns the whole body into text, which
// parse_atom_bulletin() can then read, while parse_feed_body() takes the bytes directly. Both must
// refuse the same bodies with a FeedError of kind Decoding. Further tests cover the byte order of
// unmarked Unicode and the charset_of_content_type() step, whose result has the form that the
// decoders take as charset.
class TestBodyDecode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("error"); // the failure's message, or empty
        const QByteArray latin1_decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        const QByteArray feed = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>i</id><title>";
        QTest::newRow("utf-8 without declaration")
            << feed + "Caf\xC3\xA9</title></feed>" << QByteArray() << QStringLiteral("Caf\u00e9")
            << QString();
        // The byte 0xE9 is é in Latin-1 but is broken UTF-8 in this place, so ignoring the
        // declaration would make this row fail.
        QTest::newRow("latin-1 named by the declaration")
            << latin1_decl + feed + "Caf\xE9</title></feed>" << QByteArray()
            << QStringLiteral("Caf\u00e9") << QString();
        // The bytes are UTF-8 although the declaration says Latin-1. If the declaration won, the
        // two bytes of é would come out as two characters.
        QTest::newRow("declared charset wins over the declaration")
            << latin1_decl + feed + "Caf\xC3\xA9</title></feed>" << QByteArray("utf-8")
            << QStringLiteral("Caf\u00e9") << QString();
        // An unknown label does not lead to a guess, even though the body would decode as UTF-8.
        QTest::newRow("unknown declared charset is a failure")
            << feed + "Caf\xC3\xA9</title></feed>" << QByteArray("x-no-such-charset") << QString()
            << QStringLiteral(
                   "unknown encoding label \"x-no-such-charset\" in the response's Content-Type");
        QTest::newRow("utf-8 byte-order mark") << "\xEF\xBB\xBF" + feed + "T</title></feed>"
                                               << QByteArray() << QStringLiteral("T") << QString();
        QString utf16 = QStringLiteral(
            "\uFEFF<feed "
            "xmlns=\"http://www.w3.org/2005/Atom\"><id>i</id><title>\u6d25\u6ce2</title></feed>");
        // The string's memory is taken as it is, two bytes for each UTF-16 unit. The byte-order
        // mark at its start tells the decoder which order that is.
        QTest::newRow("utf-16 with byte-order mark")
            << QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2)
            << QByteArray() << QStringLiteral("\u6d25\u6ce2") << QString();
        // The opening part is 59 bytes long and the A is byte 59, counted from 0, so 0xFF is at
        // offset 60. The column counts from 1 and is thus 61. The literal is split because a B
        // right after \xFE would be read as a further hex digit.
        QTest::newRow("invalid utf-8 is a failure at its first byte")
            << feed + "A\xFF\xFE"
                      "B</title></feed>"
            << QByteArray() << QString()
            << QStringLiteral("body is not valid UTF-8: byte 0xFF at byte offset 60 "
                              "(line 1, column 61)");
    }
    void decodes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, charset);
        QFETCH(QString, title);
        QFETCH(QString, error);
        // Either outcome is checked against the row: a body that decodes needs an empty error, and
        // an exception in a row that expects a title fails on the message, since the expected one
        // is empty.
        try {
            const MaybeBulletin bulletin = parse_atom_bulletin(decode_feed_body(body, charset));
            QVERIFY2(error.isEmpty(), "decoded a body that does not decode");
            QVERIFY(bulletin);
            QCOMPARE(bulletin->title, title);
        } catch (const FeedError &e) {
            QCOMPARE(e.message(), error);
            QCOMPARE(e.kind(), FeedError::Kind::Decoding);
        }
    }

    // Every way a body can fail to decode: the failure names the encoding,
    // the bytes and where they are, so two bodies that differ only in one
    // undecodable byte fail differently.
    void refusesUndecodableBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("error");
        // The offsets in the rows build on these lengths: a bad byte right after head is at 46,
        // one after head and the 12 bytes of tail at 58, and the Latin-1 byte after ascii_decl,
        // head and "caf" at 42 + 46 + 3 = 91.
        const QByteArray head = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>"; // 46 bytes
        const QByteArray tail = "</id></feed>";
        const QByteArray ascii_decl = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"; // 42
        const auto utf16le = [](const QString &text) {
            return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        };
        // The length is given because the first byte is zero, which would end an ordinary C string
        // at once.
        const QByteArray lone_high("\x00\xD8", 2);
        // The mark and the 46 characters take two bytes each, so the next unit is at 2 + 92 = 94.
        // With the tail's 24 bytes behind it, an odd last byte is at 118.
        const QByteArray utf16_head = utf16le(QStringLiteral("\uFEFF") + QString::fromLatin1(head));
        const struct {
            const char *name;
            QByteArray body;
            // Empty leaves the choice to a byte-order mark, the XML declaration or UTF-8. A label
            // from the response is repeated in the message as it was spelled, so "utf-8" stays in
            // small letters there.
            QByteArray charset;
            // Line and column appear only for UTF-8 with a bad byte inside the body; the other
            // encodings, and a body that ends inside a character, give the byte offset alone. An
            // unpaired high surrogate is shown with the unit after it, since only that unit proves
            // it unpaired; a low one is wrong by itself.
            const char *error;
        } rows[] = {
            {"stray byte",
             head + "a\xFF" + tail,
             {},
             "body is not valid UTF-8: byte 0xFF at byte offset 47 (line 1, column 48)"},
            {"column counts characters, not bytes",
             head + "\xC3\xA9\n\xE2\x82\xAC\xC0" + tail,
             {},
             "body is not valid UTF-8: byte 0xC0 at byte offset 52 (line 2, column 2)"},
            {"lines end in CR, CR LF and LF, as the XML parser counts them",
             head + "\r\xC3\xA9\r\n\n\xC0" + tail,
             {},
             "body is not valid UTF-8: byte 0xC0 at byte offset 52 (line 4, column 1)"},
            {"sequence broken by ASCII",
             head +
                 "\xE2\x82"
                 "A" +
                 tail,
             {},
             "body is not valid UTF-8: bytes 0xE2 0x82 at byte offset 46 (line 1, column 47)"},
            {"encoded surrogate",
             head + "\xED\xA0\x80" + tail,
             {},
             "body is not valid UTF-8: byte 0xED at byte offset 46 (line 1, column 47)"},
            {"character cut off at the end",
             head + tail + "\xF0\x9F\x8C",
             {},
             "body is not valid UTF-8: it ends inside a character (bytes 0xF0 0x9F 0x8C at byte "
             "offset 58)"},
            {"UTF-8 named by the response", head + "\x80" + tail, "utf-8",
             "body is not valid utf-8: byte 0x80 at byte offset 46 (line 1, column 47)"},
            {"US-ASCII declared, Latin-1 byte",
             ascii_decl + head + "caf\xE9" + tail,
             {},
             "body is not valid US-ASCII: byte 0xE9 at byte offset 91"},
            {"US-ASCII named by the response", head + "\xC3\xA9" + tail, "us-ascii",
             "body is not valid us-ascii: byte 0xC3 at byte offset 46"},
            {"Shift_JIS lead byte cut off", head + tail + "\x81", "Shift_JIS",
             "body is not valid Shift_JIS: it ends inside a character (byte 0x81 at byte offset "
             "58)"},
            {"unknown label in the declaration",
             "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>" + head + tail,
             {},
             "unknown encoding label \"x-no-such-charset\" in the XML declaration"},
            {"unknown label in the response over a known declaration",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + head + tail, "x-no-such-charset",
             "unknown encoding label \"x-no-such-charset\" in the response's Content-Type"},
            {"UTF-16 unpaired high surrogate",
             utf16_head + lone_high + utf16le(QString::fromLatin1(tail)),
             {},
             "body is not valid UTF-16LE: bytes 0x00 0xD8 0x3C 0x00 at byte offset 94"},
            {"UTF-16 unpaired low surrogate",
             utf16_head + QByteArray("\x00\xDC", 2) + utf16le(QString::fromLatin1(tail)),
             {},
             "body is not valid UTF-16LE: bytes 0x00 0xDC at byte offset 94"},
            {"UTF-16 odd last byte",
             utf16_head + utf16le(QString::fromLatin1(tail)) + "<",
             {},
             "body is not valid UTF-16LE: it ends inside a character (byte 0x3C at byte offset "
             "118)"},
            {"UTF-32 past U+10FFFF",
             QByteArray("\x00\x00\xFE\xFF\x00\x11\x00\x00", 8),
             {},
             "body is not valid UTF-32BE: bytes 0x00 0x11 0x00 0x00 at byte offset 4"},
        };
        for (const auto &row : rows)
            QTest::newRow(row.name) << row.body << row.charset << QString::fromUtf8(row.error);
    }
    void refusesUndecodableBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, charset);
        QFETCH(QString, error);
        try {
            const QString text = decode_feed_body(body, charset);
            // Shows the text that came out, which helps to see what a wrongly accepted body was
            // turned into.
            QFAIL(qPrintable(u"decoded: " + text));
        } catch (const FeedError &e) {
            QCOMPARE(e.message(), error);
            QCOMPARE(e.kind(), FeedError::Kind::Decoding);
        }
        // Read as it arrives, the body fails the same way.
        QVERIFY_THROWS_EXCEPTION(FeedError, parse_feed_body(body, charset));
        // The macro above checks the exception's type only, so the body is parsed again to look at
        // its kind. The message is not compared for this way of reading.
        try {
            parse_feed_body(body, charset);
        } catch (const FeedError &e) {
            QCOMPARE(e.kind(), FeedError::Kind::Decoding);
        }
    }

    // UTF-16 and UTF-32 without a byte-order mark: the byte order in which
    // the document begins with "<".
    void findsByteOrderOfUnmarkedUnicode_data()
    {
        QTest::addColumn<QByteArray>("charset");
        // Bytes in one code unit of the encoding, 2 or 4.
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("big_endian");
        QTest::newRow("UTF-16 little-endian") << QByteArray("UTF-16") << 2 << false;
        QTest::newRow("UTF-16 big-endian") << QByteArray("UTF-16") << 2 << true;
        QTest::newRow("UTF-32 little-endian") << QByteArray("UTF-32") << 4 << false;
        QTest::newRow("UTF-32 big-endian") << QByteArray("UTF-32") << 4 << true;
    }
    void findsByteOrderOfUnmarkedUnicode()
    {
        QFETCH(QByteArray, charset);
        QFETCH(int, unit);
        QFETCH(bool, big_endian);
        // Holds a character from the basic plane and one beyond it, so the UTF-16 rows need a
        // surrogate pair while the UTF-32 rows keep to one unit for each character.
        const QString text = QStringLiteral(
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:\u6d25\U0001F30A</id></feed>");
        QByteArray body;
        for (char32_t c : text.toUcs4()) {
            // U+1F30A becomes the units 0xD83C and 0xDF0A. Big-endian that is D8 3C DF 0A,
            // little-endian 3C D8 0A DF: the bytes turn within each unit, but the high surrogate
            // stays first.
            if (unit == 2 && c > 0xFFFF) {
                for (char16_t s : {QChar::highSurrogate(c), QChar::lowSurrogate(c)})
                    for (int i = 0; i < 2; ++i)
                        body += char((s >> (8 * (big_endian ? 1 - i : i))) & 0xFF);
                continue;
            }
            // The shift picks one byte at a time, the highest first for big-endian. The opening
            // "<" thus becomes 00 3C in big-endian UTF-16 and 3C 00 in little-endian, and that is
            // all the decoder has to tell the two apart.
            for (int i = 0; i < unit; ++i)
                body += char((c >> (8 * (big_endian ? unit - 1 - i : i))) & 0xFF);
        }
        QCOMPARE(decode_feed_body(body, charset), text);
    }

    void readsContentTypeCharset_data()
    {
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("plain") << QByteArray("application/atom+xml; charset=ISO-8859-1")
                               << QByteArray("ISO-8859-1");
        // The parameter is found whatever the case of its name and without a space before it, and
        // the quotes are taken off. The value keeps its case, as the row above shows.
        QTest::newRow("quoted") << QByteArray("text/xml;Charset=\"utf-8\"") << QByteArray("utf-8");
        // No charset gives an empty result, the same value with which the rows above let the body
        // speak for itself.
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
