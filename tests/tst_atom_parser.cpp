// SPDX-License-Identifier: MIT
// The bulletin parser: golden fixtures (tests/fixtures/render), white space,
// hostile documents (depth, nesting, entity expansion and its bounds,
// external entities, bodies that must never read quietly), XML 1.0 cases, a
// few real-shaped feeds of the tests' own (tests/fixtures/feeds) and, where it
// is beside the repository, the shared corpus of real-world Atom feeds.
#include "feeds/atom_parser.h"
#include "feeds/body_decode.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QTest>

using namespace swellguard;

namespace {

// Stops the whole run with qFatal when a file can't be read: QVERIFY and QFAIL return from the
// function they stand in without a value, so a helper that returns a QString can't use them. The
// file must be opened before readAll(), which is why the open stands inside the condition.
QString read_utf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    // fromUtf8 puts U+FFFD in place of bytes that are not UTF-8 instead of failing, so a test that
    // is about such bytes has to take them from read_bytes.
    return QString::fromUtf8(file.readAll());
}

QString render_dir()
{
    // The macro has to expand to a string literal, since the compiler joins it to "/render" by
    // placing the two side by side. A path held in a variable would not compile here.
    return QStringLiteral(SWELLGUARD_FIXTURES_DIR "/render");
}

// The real-shaped feeds of the tests' own: xhtml summaries, html in CDATA
// with character references, a prefixed namespace with CRLF line ends, a
// Latin-1 document, and an archive of many entries. Present in every clone.
QString feeds_dir()
{
    return QStringLiteral(SWELLGUARD_FIXTURES_DIR "/feeds");
}

// The shared corpus, beside the repository: a clone of the repository alone
// has none, and its rows then stand as one skipped row naming this folder.
QString shared_corpus_dir()
{
    // cleanPath folds the ".." out of the text of the path without looking at the disk, so the
    // folder need not exist and the skip message shows a plain path.
    return QDir::cleanPath(QStringLiteral(SWELLGUARD_SOURCE_DIR "/../shared/corpus/atom"));
}
const char MISSING_CORPUS_ROW[] = "shared corpus (not found)";
QString missing_corpus()
{
    return QStringLiteral("no shared corpus of Atom feeds at %1").arg(shared_corpus_dir());
}

QStringList xml_files(const QString &dir)
{
    // Sorted by name, so rows come in the same order from run to run. A folder that does not exist
    // gives an empty list and no error; the data functions take an empty list of the shared corpus
    // to mean that it is absent.
    return QDir(dir).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
}

// Left open on purpose: a test appends its own content and then </feed>. The identifier is already
// in it, so a document built on it has what a bulletin needs. It is 56 characters long, which the
// offset in unpairedSurrogateIsMalformed counts on.
const QString FEED_OPEN =
    QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:x</id>");

// What a parse came to, as one comparable string.
template <typename Parse> QString outcome_of(Parse parse)
{
    // Takes the parse as a callable so that it runs inside this try block; with a finished result
    // as the argument, the exception would leave before it could be turned into text. The three
    // outcomes start with different words, so a failure can't compare equal to a bulletin.
    try {
        const MaybeBulletin b = parse();
        if (!b)
            return QStringLiteral("no identifier");
        // The full text goes last because it runs over many lines. An empty field still leaves its
        // bar: a bulletin with no update time shows as "bulletin urn:x|TITLE||...".
        return u"bulletin " + b->identifier + u'|' + b->title + u'|' + b->updated + u'|' + b->full;
    } catch (const FeedError &e) {
        // The message is compared whole, so two ways of reading one body have to agree on the line
        // and column they report as well as on the fault.
        return u"error " + e.message();
    }
}

QByteArray read_bytes(const QString &path)
{
    // Gives the bytes untouched, with byte-order marks and malformed sequences in place, for the
    // tests that hand a body over in the form it arrives in.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace

// Qt Test finds the private slots by name: a slot X_data fills a table, and X then runs once for
// each row, fetching the columns by the names given there. A new slot in this section is taken for
// a test, so helpers belong in the unnamed namespace above. The tests share no state through
// members, so their order does not matter.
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
        // entryList gives an empty list for a missing folder. Without a lower limit a wrong path
        // would leave the table empty and no fixture would be tested.
        QVERIFY(files.size() > 30);
        for (const QString &file : files) {
            // Cuts off the four characters of ".xml", which leaves the stem shared by the document
            // and its outcome file.
            const QString name = file.chopped(4);
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void rendersFixtures()
    {
        QFETCH(QString, name);
        const QString base = render_dir() + u'/' + name;
        const QString xml = read_utf8(base + QStringLiteral(".xml"));
        // The outcome files are looked for in a fixed order, .error, then .none, then .expected,
        // and the first one found decides. A fixture should have one of them, as a second would go
        // unread.
        if (QFile::exists(base + QStringLiteral(".error"))) {
            // A .error file that is not empty holds the message, or its start.
            const QString message = read_utf8(base + QStringLiteral(".error")).trimmed();
            // Proves that something is thrown. The try block below has no failure of its own for a
            // parse that succeeds, so it would pass silently without this line; it parses a second
            // time to get at the message and the kind.
            QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(xml));
            try {
                parse_atom_bulletin(xml);
            } catch (const FeedError &e) {
                QVERIFY2(!e.message().trimmed().isEmpty(), "a failure carries a message");
                // Every string starts with the empty string, so an empty .error file accepts
                // whatever message comes. The check before it still asks for a message that is not
                // blank.
                QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
                QCOMPARE(e.kind(), FeedError::Kind::MalformedXml);
            }
            return;
        }
        const MaybeBulletin bulletin = parse_atom_bulletin(xml);
        if (QFile::exists(base + QStringLiteral(".none"))) {
            QVERIFY(!bulletin.has_value());
            return;
        }
        // Makes a forgotten outcome file a failure of this one row. Without it read_utf8 would end
        // the whole run.
        QVERIFY2(QFile::exists(base + QStringLiteral(".expected")), "fixture has no outcome file");
        QVERIFY(bulletin.has_value());
        // Takes off exactly one character, the file's final line feed. Trimming instead would hide
        // a difference in spaces or blank lines at the end of the rendering.
        const QString expected = read_utf8(base + QStringLiteral(".expected")).chopped(1);
        // Line lists, so that a failure shows the first differing line.
        QCOMPARE(bulletin->full.split(u'\n'), expected.split(u'\n'));
    }

    // A body read as it arrives, without a decoded copy where it is UTF-8
    // already, comes to exactly what decoding it first comes to.
    void bodyReadAsItArrives_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The encoding label a response would have named; empty stands for a response that named
        // none.
        QTest::addColumn<QByteArray>("charset");
        const QDir fixtures(render_dir());
        for (const QString &file : fixtures.entryList({QStringLiteral("*.xml")}, QDir::Files))
            QTest::addRow("fixture %s", qPrintable(file))
                << read_bytes(fixtures.filePath(file)) << QByteArray();
        for (const QString &file : xml_files(feeds_dir()))
            QTest::addRow("feed %s", qPrintable(file))
                << read_bytes(feeds_dir() + u'/' + file) << QByteArray();
        const QStringList corpus = xml_files(shared_corpus_dir());
        for (const QString &file : corpus)
            QTest::addRow("corpus %s", qPrintable(file))
                << read_bytes(shared_corpus_dir() + u'/' + file) << QByteArray();
        // With no rows from the corpus, the missing folder would not show in the results at all.
        // One row with a known tag makes it visible as a skip.
        if (corpus.isEmpty())
            QTest::newRow(MISSING_CORPUS_ROW) << QByteArray() << QByteArray();

        const QByteArray bom = "\xEF\xBB\xBF";
        // The title's last letter takes two bytes, C3 A9, so the feed is not plain ASCII, and
        // reading it as Latin-1 gives two characters where UTF-8 gives one.
        const QByteArray feed = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:x</id>"
                                "<title>caf\xC3\xA9</title></feed>";
        const QByteArray latin1_decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        const QByteArray utf8_decl = "<?xml version=\"1.0\" encoding=\"utf8\"?>";
        // Works on a copy of the feed, so each row starts from the same document and differs in
        // the bytes of its title alone.
        auto with_title = [&](const QByteArray &title) {
            return QByteArray(feed).replace("caf\xC3\xA9", title);
        };
        // These rows state no expected outcome: the test asks that both ways of reading agree, in
        // failure as in success. What the outcome has to be is laid down in readsNothingQuietly.
        // The rows with a NUL inside give their length, because a QByteArray made from a bare char
        // pointer ends at the first NUL; QByteArray("a\0b") would hold one byte, not three.
        const struct {
            const char *name;
            QByteArray body;
            QByteArray charset;
        } rows[] = {
            {"plain UTF-8", feed, {}},
            {"one byte-order mark", bom + feed, {}},
            {"two byte-order marks", bom + bom + feed, {}},
            {"three byte-order marks", bom + bom + bom + feed, {}},
            {"UTF-8 declared by the response", feed, "UTF-8"},
            {"utf8 declared in the document", utf8_decl + feed, {}},
            {"Latin-1 declared in the document", latin1_decl + with_title("caf\xE9"), {}},
            {"Latin-1 declared by the response", feed, "ISO-8859-1"},
            {"UTF-8 response over Latin-1 declaration", latin1_decl + feed, "utf-8"},
            {"unknown charset, then UTF-8", feed, "x-no-such-charset"},
            {"stray byte", with_title("caf\xE9"), {}},
            {"overlong form", with_title("\xC0\xAF"), {}},
            {"encoded surrogate", with_title("\xED\xA0\x80"), {}},
            {"past U+10FFFF", with_title("\xF4\x90\x80\x80"), {}},
            {"cut-off sequence", with_title("\xE2\x82"), {}},
            {"noncharacter U+FFFE", with_title("\xEF\xBF\xBE"), {}},
            {"four-byte character", with_title("\xF0\x9F\x8C\x8A"), {}},
            {"NUL byte", with_title(QByteArray("a\0b", 3)), {}},
            {"UTF-16 byte-order mark", QByteArray("\xFF\xFE<\0f\0", 6), {}},
            {"malformed, error position", bom + QByteArray("<feed>\n  <a></b></feed>"), {}},
        };
        for (const auto &row : rows)
            QTest::newRow(row.name) << row.body << row.charset;

        // Bodies the XML parser reads in their own encoding: UTF-16 in either
        // byte order, Latin-1 and US-ASCII, with the raw-markup checks and
        // error positions that follow the document's own text.
        const auto utf16 = [](const QString &text, bool big_endian) {
            // Works on UTF-16 code units, not characters, so a character past U+FFFF comes out as
            // its two surrogates. U+6D25 gives 6D 25 in big-endian order and 25 6D in
            // little-endian; U+1F30A gives D8 3C DF 0A and 3C D8 0A DF. No mark is written, since
            // the callers decide about that.
            QByteArray bytes;
            for (const QChar c : text) {
                const char high = char(c.unicode() >> 8);
                const char low = char(c.unicode() & 0xFF);
                // The length of 1 is needed: high and low are single chars with no NUL after them,
                // and for an ASCII character the high byte is itself zero, which a length-less
                // constructor would take for the end.
                bytes += big_endian ? QByteArray{&high, 1} + low : QByteArray{&low, 1} + high;
            }
            return bytes;
        };
        // The replacement holds one character outside Latin-1 and one that needs a surrogate pair,
        // so a mix-up of byte order or a split pair would change the title.
        const QString atom_text = QString::fromUtf8(feed).replace(
            QStringLiteral("caf\u00e9"), QStringLiteral("\u6d25\U0001F30A"));
        const QString external =
            QStringLiteral("<!DOCTYPE feed SYSTEM \"f.dtd\" [<!ENTITY e 'x&u;'>]>\n");
        const QString in_attribute =
            external + QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>\u00e9</id>"
                                      "\n<link href=\"&e;\"/><link href=\"\u6d25&nbsp;\"/></feed>");
        const QString in_content = external + QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/"
                                                             "Atom\"><id>\u6d25\U0001F30A</id>\n"
                                                             "<title>\u00e9&e;</title></feed>");
        // XML 1.0 does not list U+00AA among the characters of a name, although it is a letter in
        // Unicode and fits in one Latin-1 byte. The answer must not depend on the encoding the
        // name arrived in.
        const QString ordinal_name = QStringLiteral(
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>i</id><x\u00aa/></feed>");
        // U+FFFE is U+FEFF with its bytes exchanged: in little-endian order it is written FE FF,
        // the big-endian mark. A reader that looks for a mark again after the first, or trusts one
        // over the label, would switch byte order in the middle of the document. The two rows with
        // U+FEFF cover how many marks may stand at the start.
        const struct {
            const char *name;
            QString text;
        } encoded[] = {
            {"feed", atom_text},
            {"one U+FEFF after the mark", u'\uFEFF' + atom_text},
            {"two U+FEFF after the mark", QStringLiteral("\uFEFF\uFEFF") + atom_text},
            {"white space first", u"\n " + atom_text},
            {"U+FFFE first", u'\uFFFE' + atom_text},
            {"malformed", QStringLiteral("<feed>\n  <a>\u6d25</b></feed>")},
            {"undeclared entity written in an attribute, external DTD", in_attribute},
            {"undeclared entity in content, external DTD", in_content},
            {"U+00AA in a name", ordinal_name},
            {"empty", QString()},
        };
        for (const auto &row : encoded) {
            // Each text goes out six ways: for both byte orders, once with a mark and no label,
            // once with a label that names the order, and once labelled plain UTF-16 with nothing
            // to tell the order. The little-endian label is in lower case, so the case of a label
            // is covered too.
            for (const bool big : {false, true}) {
                const char *order = big ? "BE" : "LE";
                const QByteArray mark = big ? "\xFE\xFF" : "\xFF\xFE";
                QTest::addRow("UTF-16%s with a mark: %s", order, row.name)
                    << mark + utf16(row.text, big) << QByteArray();
                QTest::addRow("UTF-16%s named by the response: %s", order, row.name)
                    << utf16(row.text, big) << (big ? QByteArray("UTF-16BE") : "utf-16le");
                QTest::addRow("UTF-16 named by the response, %s unmarked: %s", order, row.name)
                    << utf16(row.text, big) << QByteArray("UTF-16");
            }
            // toLatin1 can't keep a character above U+00FF, so texts that hold one are left out.
            // What remains is the name with U+00AA and the empty text, for which all_of is true.
            // Under the US-ASCII label the first of these carries the byte AA, which that encoding
            // does not allow.
            if (std::all_of(row.text.begin(), row.text.end(),
                            [](QChar c) { return c.unicode() < 0x100; })) {
                QTest::addRow("Latin-1 named by the response: %s", row.name)
                    << row.text.toLatin1() << QByteArray("ISO-8859-1");
                QTest::addRow("US-ASCII named by the response: %s", row.name)
                    << row.text.toLatin1() << QByteArray("US-ASCII");
            }
        }
        // Every fixture again in UTF-16, which expat reads as it arrives.
        for (const QString &file : fixtures.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            // Decoded to text first, because utf16 needs code units. A fixture with malformed
            // UTF-8 would be tested here with U+FFFD in place of the bad bytes; its real bytes are
            // in the first rows of this table.
            const QString text = QString::fromUtf8(read_bytes(fixtures.filePath(file)));
            QTest::addRow("fixture %s in UTF-16LE", qPrintable(file))
                << "\xFF\xFE" + utf16(text, false) << QByteArray();
            QTest::addRow("fixture %s in UTF-16BE", qPrintable(file))
                << "\xFE\xFF" + utf16(text, true) << QByteArray();
        }
        const QByteArray latin1_external =
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE feed SYSTEM \"f.dtd\">"
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>\xE9\xE9</id>\n"
            "<link title=\"\xE9\" href=\"\xE9&nbsp;\"/></feed>";
        QTest::newRow("Latin-1 declared: undeclared entity written in an attribute")
            << latin1_external << QByteArray();
        // The bytes 3C 00 are also how a "<" begins in little-endian UTF-16, so this body could be
        // taken for that encoding though it has no mark. The length of 8 keeps the NUL and what
        // follows it.
        QTest::newRow("Latin-1 declared: NUL second") << QByteArray("<\0feed/>", 8) << QByteArray();
    }
    void bodyReadAsItArrives()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, charset);
        if (QTest::currentDataTag() == QLatin1String(MISSING_CORPUS_ROW))
            QSKIP(qPrintable(missing_corpus()));
        // The left side hands over the bytes, the right side decodes them to a QString and parses
        // that. Decoding stands inside the lambda because it can throw as well, for instance on an
        // unknown label.
        QCOMPARE(outcome_of([&] { return parse_feed_body(body, charset); }),
                 outcome_of([&] { return parse_atom_bulletin(decode_feed_body(body, charset)); }));
    }

    // Nothing in a body is read quietly as something else: bytes its
    // encoding does not allow, a label that names no known encoding, byte-order
    // marks beyond the encoding's one and the text's one, a reference to an
    // entity that is not declared (in content or in an attribute). And what
    // XML 1.0 asks to be read is: internal parameter entities, a leading
    // U+FEFF in attribute values and namespace names. Each body is read as
    // it arrives and decoded first; both come to the expected outcome.
    void readsNothingQuietly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("charset");
        // Written in the form outcome_of returns, so bulletins, missing identifiers and errors fit
        // in one column and error positions are compared exactly.
        QTest::addColumn<QString>("outcome");
        // It is 42 bytes long, and the positions in the rows follow from that. In the first row
        // "<id>" adds 4 and "urn:product:" adds 12, so the bad byte is at offset 58, counted from
        // zero, and at column 59, counted from one.
        const QByteArray atom = "<feed xmlns=\"http://www.w3.org/2005/Atom\">";
        const QByteArray bom = "\xEF\xBB\xBF";
        // The rendering of a feed that has no title, no update time and no entry. The dash is
        // given as its three UTF-8 bytes because the rows are built from bytes and turned into
        // text at the end.
        const QByteArray header_only = "TITLE: TSUNAMI PRODUCT\nUPDATED:\n\n"
                                       "(No bulletin entry yet \xE2\x80\x93 header only.)";
        // Builds the expected outcome of a feed with no entries from the parts a row varies:
        // rendered("i", "T", "ab") stands for identifier i, title T and one link line "ab". An
        // empty title means that the feed has none and the default is expected.
        const auto rendered = [&](const QByteArray &id, const QByteArray &title,
                                  const QByteArray &links = {}) {
            QByteArray full = header_only;
            if (!title.isEmpty())
                full.replace("TSUNAMI PRODUCT", title);
            // The rendering keeps the space after the label when the value is empty. The template
            // is written without it, so it is put in here for each row.
            full.replace("UPDATED:", "UPDATED: ");
            // Each link line is indented by two spaces. A row passes "self: h" where a rel or a
            // title gives the link a label and plain "h" where there is none.
            if (!links.isEmpty())
                full += "\n\nLINKS:\n  " + links;
            // The two bars enclose the update time, which is empty since no body in this table
            // holds an updated element.
            return QString::fromUtf8("bulletin " + id + '|' +
                                     (title.isEmpty() ? "TSUNAMI PRODUCT" : title) + "||" + full);
        };
        // The value of pe is itself a declaration, and %pe; puts it into the subset, which is what
        // declares t. The reference has a second effect the rows rely on: after it, as after an
        // external DTD, XML 1.0 no longer counts every undeclared entity as a fault of
        // well-formedness. Rows that add declarations of their own cut off the closing "]>" with
        // chopped(2) and write it again.
        const QByteArray pe_doctype = "<!DOCTYPE feed [<!ENTITY % pe '<!ENTITY t \"T\">'>%pe;]>";
        // Two wordings tell two cases apart. With the internal subset alone expat refuses the
        // reference and its own "undefined entity" comes through; after an external DTD or a
        // parameter entity the message names the entity. The position also depends on the case:
        // for a reference in an applied default it is the place in the ATTLIST, even when the
        // element comes out of an entity's text. For a:link that is column 63, as 34 characters
        // lead up to the declaration and 28 more up to the reference.
        const struct {
            const char *name;
            QByteArray body;
            QByteArray charset;
            QString outcome;
        } rows[] = {
            {"identifier with byte 0xFF",
             atom + "<id>urn:product:\xFF</id></feed>",
             {},
             QStringLiteral("error body is not valid UTF-8: byte 0xFF at byte offset 58 "
                            "(line 1, column 59)")},
            {"identifier with byte 0xFE",
             atom + "<id>urn:product:\xFE</id></feed>",
             {},
             QStringLiteral("error body is not valid UTF-8: byte 0xFE at byte offset 58 "
                            "(line 1, column 59)")},
            {"US-ASCII declared, then a byte past ASCII",
             "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + atom +
                 "<id>urn:product:caf\xC3\xA9</id></feed>",
             {},
             QStringLiteral("error body is not valid US-ASCII: byte 0xC3 at byte offset 102")},
            {"unknown label in the Content-Type", atom + "<id>urn:x</id></feed>", "x-no-such",
             QStringLiteral(
                 "error unknown encoding label \"x-no-such\" in the response's Content-Type")},
            {"unknown label in the XML declaration",
             "<?xml version=\"1.0\" encoding=\"x-no-such\"?>" + atom + "<id>urn:x</id></feed>",
             {},
             QStringLiteral("error unknown encoding label \"x-no-such\" in the XML declaration")},
            {"a mark in the bytes and a U+FEFF",
             bom + bom + atom + "<id>urn:x</id></feed>",
             {},
             rendered("urn:x", {})},
            {"three marks",
             bom + bom + bom + atom + "<id>urn:x</id></feed>",
             {},
             QStringLiteral("error Byte-order mark where the document must begin: a body may "
                            "begin with one in its encoding and one more character U+FEFF, no "
                            "more (line 1, column 1)")},
            {"Latin-1 declared: a mark's bytes are text",
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + atom +
                 "<id>urn:\xEF\xBB\xBF</id></feed>",
             {},
             rendered("urn:\xC3\xAF\xC2\xBB\xC2\xBF", {})},
            {"parameter entity declares the title's entity",
             pe_doctype + atom + "<id>urn:x</id><title>&t;</title></feed>",
             {},
             rendered("urn:x", "T")},
            {"entities of a parameter entity in an attribute",
             pe_doctype + atom + "<id>urn:x</id><link href=\"a&t;b&amp;&#65;\"/></feed>",
             {},
             rendered("urn:x", {}, "aTb&A")},
            {"undeclared entity in content, external DTD",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\">" + atom +
                 "<id>urn:x</id><title>a&nbsp;b</title></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 98)")},
            {"undeclared entity in an attribute, external DTD",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\">" + atom +
                 "<id>urn:x</id><link href=\"a&nbsp;b\"/></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 103)")},
            {"undeclared entity in an attribute after a parameter entity",
             pe_doctype + atom + "<id>urn:x</id><link href=\"a&nbsp;b\"/></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 124)")},
            {"undeclared entity in a namespace name after a parameter entity",
             pe_doctype + "<feed xmlns=\"http://www.w3.org/2005/&nbsp;Atom\"><id>urn:x</id></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 91)")},
            {"undeclared entity in an attribute default after a parameter entity",
             "<!DOCTYPE feed [<!ENTITY % pe ''>%pe;"
             "<!ATTLIST link href CDATA 'a&nbsp;b'>]>" +
                 atom + "<id>urn:x</id><link/></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 66)")},
            {"undeclared entity in an entity's markup, external DTD",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ENTITY e '<b title=\"&nbsp;\"/>'>]>" + atom +
                 "<id>urn:x</id><title>&e;</title></feed>",
             {},
             // At the reference that brings the entity's text in.
             QStringLiteral(
                 "error Entity 'nbsp' not declared (in the text of entity 'e'). (line 1, column "
                 "133)")},
            // Only references that reach the document count: one in an
            // entity never referenced, or in a default never applied, is
            // no fault, with an external DTD or a parameter entity as
            // without (XML 1.0, 4.4.7 and 4.3.2).
            {"undeclared entity in an entity never referenced, external DTD",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ENTITY t \"T\"><!ENTITY u \"a&nbsp;b\">]>" +
                 atom + "<id>urn:x</id><title>&t;</title></feed>",
             {},
             rendered("urn:x", "T")},
            {"undeclared entity in markup of an entity never referenced, parameter entity",
             "<!DOCTYPE feed [<!ENTITY % pe '<!ENTITY t \"T\">'>%pe;"
             "<!ENTITY u '<b title=\"&nbsp;\"/>'><!ENTITY v '&u;'>]>" +
                 atom + "<id>urn:x</id><title>&t;</title><link href=\"&t;\"/></feed>",
             {},
             rendered("urn:x", "T", "T")},
            {"undeclared entity in an entity referenced in content, external DTD",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ENTITY u \"a&nbsp;b\">]>" + atom +
                 "<id>urn:x</id><title>&u;</title></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 122)")},
            // What an entity's text brings into an attribute value is read as
            // expat reads it: after an external DTD or a parameter entity, a
            // reference there to an undeclared entity is left out, in a
            // written attribute and in an applied default alike. In content
            // the same text is malformed, and so it is in an attribute with
            // the internal subset alone.
            {"undeclared entity two entities down from an attribute, parameter entity",
             pe_doctype.chopped(2) + "<!ENTITY a 'x&b;'><!ENTITY b '&nbsp;'>]>" + atom +
                 "<id>urn:x</id><link href=\"1&a;\"/></feed>",
             {},
             rendered("urn:x", {}, "1x")},
            {"undeclared entity in an entity's text, in an attribute, external DTD",
             "<!DOCTYPE feed SYSTEM 'x.dtd' [<!ENTITY e 'a&u;b'>]>"
             "<feed xmlns='http://www.w3.org/2005/Atom'><id>i</id><title>T</title>"
             "<link href='&e;'/></feed>",
             {},
             rendered("i", "T", "ab")},
            {"undeclared entity in an entity's text, in an attribute, parameter entity",
             pe_doctype.chopped(2) + "<!ENTITY e 'a&u;b'>]>" + atom +
                 "<id>urn:x</id><link href=\"&e;&t;\"/></feed>",
             {},
             rendered("urn:x", {}, "abT")},
            {"undeclared entity in an entity's text, in an applied default, external DTD",
             "<!DOCTYPE feed SYSTEM 'x.dtd' [<!ENTITY e 'a&u;b'>"
             "<!ATTLIST link rel CDATA '&e;'>]>" +
                 atom + "<id>urn:x</id><link href=\"h\"/></feed>",
             {},
             rendered("urn:x", {}, "ab: h")},
            {"undeclared entity in an entity's text, in content, external DTD",
             "<!DOCTYPE feed SYSTEM 'x.dtd' [<!ENTITY e 'a&u;b'>]>" + atom +
                 "<id>urn:x</id><title>&e;</title></feed>",
             {},
             QStringLiteral("error Entity 'u' not declared. (line 1, column 116)")},
            {"undeclared entity in an entity's text, in an attribute, internal subset alone",
             "<!DOCTYPE feed [<!ENTITY e 'a&u;b'>]>" + atom +
                 "<id>urn:x</id><link href=\"&e;\"/></feed>",
             {},
             QStringLiteral("error undefined entity (line 1, column 94)")},
            {"undeclared entity in a default never applied, external DTD",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ATTLIST link rel CDATA '&nbsp;'>]>" + atom +
                 "<id>urn:x</id><link rel=\"self\" href=\"h\"/></feed>",
             {},
             rendered("urn:x", {}, "self: h")},
            {"undeclared entity in a default for a prefixed name, element written without it",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ATTLIST a:link rel CDATA '&nbsp;'>]>" + atom +
                 "<id>urn:x</id><link href=\"h\"/></feed>",
             {},
             rendered("urn:x", {}, "h")},
            {"undeclared entity in a default for a prefixed name, applied",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ATTLIST a:link rel CDATA '&nbsp;'>]>"
             "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:a=\"http://www.w3.org/2005/Atom\">"
             "<id>urn:x</id><a:link href=\"h\"/></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 63)")},
            {"undeclared entity in a default applied in an entity's text",
             "<!DOCTYPE feed SYSTEM \"f.dtd\" [<!ENTITY l '<link href=\"h\"/>'>"
             "<!ATTLIST link rel CDATA \"&nbsp;\">]>" +
                 atom + "<id>urn:x</id>&l;</feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 88)")},
            {"undeclared entity in a default written over in an entity's text",
             "<!DOCTYPE feed SYSTEM \"f.dtd\" [<!ENTITY l '<link rel=\"x\" href=\"h\"/>'>"
             "<!ATTLIST link rel CDATA \"&nbsp;\">]>" +
                 atom + "<id>urn:x</id>&l;</feed>",
             {},
             rendered("urn:x", {}, "x: h")},
            {"undeclared entity in a second declaration of an attribute, which is ignored",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ATTLIST link rel CDATA 'alternate'>"
             "<!ATTLIST link rel CDATA '&nbsp;'>]>" +
                 atom + "<id>urn:x</id><link href=\"h\"/></feed>",
             {},
             rendered("urn:x", {}, "alternate: h")},
            {"undeclared entity in a namespace declaration's default, written in the tag",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ATTLIST feed xmlns:x CDATA 'urn:&nbsp;'>]>"
             "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:x=\"urn:y\"><id>urn:x</id></feed>",
             {},
             rendered("urn:x", {})},
            {"undeclared entity in a namespace declaration's default, applied",
             "<!DOCTYPE feed SYSTEM \"feed.dtd\" [<!ATTLIST feed xmlns:x CDATA 'urn:&nbsp;'>]>" +
                 atom + "<id>urn:x</id></feed>",
             {},
             QStringLiteral("error Entity 'nbsp' not declared. (line 1, column 69)")},
            {"undeclared entity in a default, internal subset alone",
             "<!DOCTYPE feed [<!ATTLIST link rel CDATA '&nbsp;'>]>" + atom +
                 "<id>urn:x</id><link rel=\"self\" href=\"h\"/></feed>",
             {},
             QStringLiteral("error undefined entity (line 1, column 42)")},
            {"declaration after an unread external parameter entity",
             "<!DOCTYPE feed [<!ENTITY % ext SYSTEM \"ext.dtd\">%ext;<!ENTITY t \"T\">]>" + atom +
                 "<id>urn:x</id><title>&t;</title></feed>",
             {},
             QStringLiteral("error Entity 't' not declared. (line 1, column 134)")},
            {"external general entity",
             "<!DOCTYPE feed [<!ENTITY ext SYSTEM \"ext.xml\">]>" + atom +
                 "<id>urn:x</id><title>&ext;</title></feed>",
             {},
             QStringLiteral("error Reference to an external entity, which is never loaded. "
                            "(line 1, column 112)")},
            {"namespace name with a leading U+FEFF is another namespace",
             "<feed xmlns=\"\xEF\xBB\xBFhttp://www.w3.org/2005/Atom\"><id>urn:x</id></feed>",
             {},
             QStringLiteral("no identifier")},
            {"href with a leading U+FEFF keeps it",
             atom + "<id>urn:x</id><link href=\"\xEF\xBB\xBFh\"/></feed>",
             {},
             rendered("urn:x", {}, "\xEF\xBB\xBFh")},
            {"title attribute with a leading U+FEFF keeps it",
             atom + "<id>urn:x</id><link title=\"\xEF\xBB\xBF\" href=\"h\"/></feed>",
             {},
             rendered("urn:x", {}, "\xEF\xBB\xBF: h")},
        };
        // The bodies hold markup, quotes and raw bytes, so rows are told apart by their names, and
        // those have to stay different from each other.
        for (const auto &row : rows)
            QTest::newRow(row.name) << row.body << row.charset << row.outcome;
    }
    void readsNothingQuietly()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, charset);
        QFETCH(QString, outcome);
        // Both ways of reading are held against the fixed outcome and not against each other, so
        // an error they have in common is found here while bodyReadAsItArrives would let it pass.
        QCOMPARE(outcome_of([&] { return parse_feed_body(body, charset); }), outcome);
        QCOMPARE(outcome_of([&] { return parse_atom_bulletin(decode_feed_body(body, charset)); }),
                 outcome);
    }

    // Entities expand within bounds: ordinary use renders, a document that
    // expands past the bounds fails and says why.
    void boundsEntityExpansion_data()
    {
        QTest::addColumn<QString>("doc");
        // One column serves for both outcomes, so an expected title must not itself begin with
        // "error ".
        QTest::addColumn<QString>("outcome"); // the title, or "error " and the start of the message
        const QString atom =
            QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:x</id>");
        // Puts value into an entity and refers to it the given number of times from the title.
        // With a value of 400,000 characters, six references come to 2.4 million and pass while
        // seven come to 2.8 million and fail; less the value's own length that is 2.0 and 2.4
        // million, on either side of the cap of 2,097,152. The explicit return type makes the sum
        // a QString before its temporaries are gone.
        const auto with_entity = [&](const QString &value, int references) -> QString {
            return QStringLiteral("<!DOCTYPE feed [<!ENTITY e \"%1\">]>").arg(value) + atom +
                   u"<title>" + QStringLiteral("&e;").repeated(references) + u"</title></feed>";
        };
        // At 230 characters against the three of "&e;", each reference multiplies its own length
        // by more than 70, which brings the ratio past ten quickly.
        const QString line = QStringLiteral("Tsunami threat message ").repeated(10); // 230
        QTest::newRow("internal entity, used a few times")
            << with_entity(QStringLiteral("Tsunami"), 3) << QStringLiteral("TsunamiTsunamiTsunami");
        // About 1 MB of text from 240 KB of document: four times.
        QTest::newRow("internal entity expanding four times past the threshold")
            << with_entity(QStringLiteral("x").repeated(240000), 4)
            << QStringLiteral("x").repeated(960000);
        // About 60,000 characters of document turn into 4.6 million. That is past the cap on added
        // text as well, so the row also fixes which of the two bounds is reported.
        QTest::newRow("a flood of references to one entity")
            << with_entity(line, 20000)
            << QStringLiteral("error Entity references expand the document more than 10 times.");
        // Two levels are enough: b holds 100 times 230 characters, and 100 references to b make
        // 2.3 million from a document of under 1000. A check that counted the references written
        // in the content alone would see 100 of them and miss it. The two-argument arg fills both
        // places at once, so text put in for %1 is not searched for %2.
        QTest::newRow("nested entities")
            << (QStringLiteral("<!DOCTYPE feed [<!ENTITY a \"%1\"><!ENTITY b \"%2\">]>")
                    .arg(line, QStringLiteral("&a;").repeated(100)) +
                atom + u"<title>" + QStringLiteral("&b;").repeated(100) + u"</title></feed>")
            << QStringLiteral("error Entity references expand the document more than 10 times.");
        // 2.8 million characters of text from a document of 400,000, at
        // seven times the document: the cap on what entities add to the
        // text kept, not the one on amplification.
        QTest::newRow("text past the cap by entities")
            << with_entity(QStringLiteral("x").repeated(400000), 7)
            << QStringLiteral("error Entity references add more than 2097152 characters to the "
                              "document's text.");
        // 2.4 million characters of text: six times from the document's
        // 400,000 by entities, under the cap.
        QTest::newRow("text under the cap by entities")
            << with_entity(QStringLiteral("x").repeated(400000), 6)
            << QStringLiteral("x").repeated(2400000);
        // The document's own text is never capped: a title longer than what
        // entities may add renders as it is, and so does one with a few
        // entities beside it.
        const QString long_title = QStringLiteral("x").repeated(xml::MAX_ADDED_TEXT_LENGTH + 1);
        QTest::newRow("text past the cap without entities")
            << (atom + u"<title>" + long_title + u"</title></feed>") << long_title;
        // An entity on each side of the long text shows that using entities does not make the
        // document's own characters count as added ones.
        QTest::newRow("long own text with a few entities")
            << (QStringLiteral("<!DOCTYPE feed [<!ENTITY e \"Tsunami\">]>") + atom + u"<title>&e;" +
                long_title + u"&e;</title></feed>")
            << (u"Tsunami" + long_title + u"Tsunami");
    }
    void boundsEntityExpansion()
    {
        QFETCH(QString, doc);
        QFETCH(QString, outcome);
        try {
            const MaybeBulletin b = parse_atom_bulletin(doc);
            // Also catches an error row that parses after all: the title is then compared with the
            // text of the expected error and differs.
            QVERIFY(b);
            QCOMPARE(b->title, outcome);
        } catch (const FeedError &e) {
            // mid(6) drops "error " and leaves the start of the message. The first half of the
            // condition makes a row that expects a title fail when the parse throws.
            QVERIFY2(outcome.startsWith(u"error ") && e.message().startsWith(outcome.mid(6)),
                     qPrintable(e.message()));
            QCOMPARE(e.kind(), FeedError::Kind::MalformedXml);
        }
    }

    // Text given as UTF-16 with half a surrogate pair is not text: it would
    // reach the parser as "?".
    void unpairedSurrogateIsMalformed()
    {
        QString doc = FEED_OPEN + QStringLiteral("<title>a");
        // The first half of U+1F30A, with a "b" after it where the second half would have to be.
        doc += QChar(0xD83C);
        doc += QStringLiteral("b</title></feed>");
        try {
            parse_atom_bulletin(doc);
            // Without this line a parse that accepts the text would leave the try block and the
            // test would go on as if the error had come.
            QFAIL("parsed");
        } catch (const FeedError &e) {
            // The offset counts UTF-16 code units from zero: 56 for the opening, 7 for "<title>"
            // and 1 for "a", which puts the lone half at 64.
            QCOMPARE(e.message(),
                     QStringLiteral("Unpaired surrogate U+D83C at character offset 64."));
            QCOMPARE(e.kind(), FeedError::Kind::MalformedXml);
        }
        // Position 65 is directly after the first half and before the "b". The same document then
        // parses, which shows that the missing half was its one fault.
        doc.insert(65, QChar(0xDF0A)); // completed, it is one character
        const MaybeBulletin b = parse_atom_bulletin(doc);
        QVERIFY(b);
        QCOMPARE(b->title, QStringLiteral("a\U0001F30Ab"));
    }

    void wellFormedUtf8_data()
    {
        // The malformed rows stand just past the borders of the encoding. C0 80, E0 9F BF and F0
        // 8F BF BF would spell U+0000, U+07FF and U+FFFF in more bytes than these need; ED BF BF
        // would be the surrogate U+DFFF; F4 90 80 80 would be U+110000, one past the last
        // character, F4 8F BF BF.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("well_formed");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ASCII") << QByteArray("abc") << true;
        QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
        QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << true;
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x8C\x8A") << true;
        QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        QTest::newRow("C0 overlong") << QByteArray("\xC0\x80") << false;
        QTest::newRow("E0 overlong") << QByteArray("\xE0\x9F\xBF") << false;
        QTest::newRow("F0 overlong") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xBF\xBF") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << false;
        QTest::newRow("cut off at the end") << QByteArray("a\xE2\x82") << false;
        QTest::newRow("ASCII inside a sequence") << QByteArray("\xE2\x41\xAC") << false;
    }
    void wellFormedUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, well_formed);
        // An empty array counts as well-formed, so a caller needs no special case for an empty
        // body.
        QCOMPARE(is_well_formed_utf8(bytes), well_formed);
        // Qt's own decoder agrees: it replaces nothing exactly when well-formed.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns an object that does its work when it is turned into a string, so
        // hasError() means something only after this assignment. The text itself is not needed,
        // but the variable has to stay. The decoder is stateless so that a sequence cut off at the
        // end counts as an error at once and is not kept back for a next call.
        const QString text = decoder.decode(bytes);
        QCOMPARE(!decoder.hasError(), well_formed);
        Q_UNUSED(text);
    }

    void returnsHeaderFields()
    {
        // Checks the separate fields of the result; rendersFixtures compares nothing but the full
        // text, so a field left unfilled would not be noticed there.
        const MaybeBulletin b =
            parse_atom_bulletin(read_utf8(render_dir() + QStringLiteral("/worked-example.xml")));
        QVERIFY(b);
        QCOMPARE(b->identifier, QStringLiteral("urn:example:bulletin:0001"));
        QCOMPARE(b->title, QStringLiteral("Tsunami Information Statement Number 1"));
        QCOMPARE(b->updated, QStringLiteral("2024-01-01T00:00:00Z"));

        const MaybeBulletin untitled =
            parse_atom_bulletin(QString(FEED_OPEN + QStringLiteral("</feed>")));
        QVERIFY(untitled);
        // The default title is filled in by the parser and not left to the caller, whereas a
        // missing update time stays empty.
        QCOMPARE(untitled->title, QStringLiteral("TSUNAMI PRODUCT"));
        QCOMPARE(untitled->updated, QString());
    }

    void whiteSpaceSet_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("white");
        // Not the set of QChar::isSpace, which leaves out U+001C to U+001F, so the two can't be
        // exchanged for one another.
        const uint white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                              0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                              0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
        // Mostly close neighbours of the set, to find a range that is one too wide: 08 and 0E
        // around 09 to 0D, 84 and 86 around 85, 200B after 200A. U+200B, U+2060 and U+FEFF are
        // invisible, yet they count as text and have to survive trimming.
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
        // Padding on both sides makes a trim that works at one end fail. With U+0020 the result is
        // "x"; with U+0041 the text stays "AxA".
        const QString padded = QChar(char16_t(code)) + QStringLiteral("x") + QChar(char16_t(code));
        QCOMPARE(trim_bulletin_white_space(padded) == u"x", white);
    }

    void summaryDepthBound_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("fails");
        // The two rows next to the limit take it from the parser's own constant, so they follow
        // when it changes and still catch a comparison that is off by one.
        QTest::newRow("at the bound") << SUMMARY_DEPTH_LIMIT << false;
        QTest::newRow("one past the bound") << SUMMARY_DEPTH_LIMIT + 1 << true;
        QTest::newRow("far past the bound") << 200000 << true;
    }
    void summaryDepthBound()
    {
        QFETCH(int, depth);
        QFETCH(bool, fails);
        // The elements inside the summary are what depth counts: with a depth of 2 this is
        // <summary><i><i>deep</i></i></summary>. Each one is closed, so the document is
        // well-formed and nothing but its depth can make it fail.
        const QString doc = FEED_OPEN + QStringLiteral("<entry><summary>") +
                            QStringLiteral("<i>").repeated(depth) + QStringLiteral("deep") +
                            QStringLiteral("</i>").repeated(depth) +
                            QStringLiteral("</summary></entry></feed>");
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(doc));
            try {
                parse_atom_bulletin(doc);
            } catch (const FeedError &e) {
                QCOMPARE(e.kind(), FeedError::Kind::MalformedXml);
            }
        } else {
            const MaybeBulletin b = parse_atom_bulletin(doc);
            QVERIFY(b);
            // The innermost text has to come out as the last paragraph, after a blank line, which
            // shows that the summary was read to the bottom and not cut short.
            QVERIFY(b->full.endsWith(u"\n\ndeep"));
        }
    }

    // A million levels outside any summary (in an extension element) costs
    // no stack: the document renders.
    void millionLevelNestingOutsideSummary()
    {
        // Deep enough that a parser or a destructor calling itself once per level would be likely
        // to run out of stack, which would end the run with a crash instead of a failed check.
        const int depth = 1000000;
        const QString doc = FEED_OPEN + QStringLiteral("<x:ext xmlns:x=\"urn:ext\">") +
                            QStringLiteral("<x:n>").repeated(depth) +
                            QStringLiteral("</x:n>").repeated(depth) +
                            QStringLiteral("</x:ext><updated>U</updated></feed>");
        const MaybeBulletin b = parse_atom_bulletin(doc);
        QVERIFY(b);
        // The updated element stands after the deep one, so reading its value proves that the
        // parser came out of the nesting at the right level.
        QCOMPARE(b->updated, QStringLiteral("U"));
    }

    void millionLevelNestingInsideSummaryFails()
    {
        const int depth = 1000000;
        const QString doc =
            FEED_OPEN + QStringLiteral("<entry><summary>") + QStringLiteral("<p>").repeated(depth) +
            QStringLiteral("</p>").repeated(depth) + QStringLiteral("</summary></entry></feed>");
        // The failure has to arrive as a FeedError. The nesting is five times that of the deepest
        // row in summaryDepthBound, and here the summary holds no text at all.
        QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(doc));
    }

    void billionLaughsFails()
    {
        // l0 is three characters, and each further entity refers ten times to the one before it:
        // l1 comes to 30 characters, l2 to 300, and l9 to three billion. The document must be
        // refused while it expands, as the finished text would not reasonably fit in memory.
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
        // Puts the text on the disk before the parse. If it were still in the buffer, a parser
        // that did load the file would find it empty and the test would pass wrongly.
        secret.flush();
        const QString doc =
            QStringLiteral("<!DOCTYPE feed [<!ENTITY ext SYSTEM \"file://%1\">]>"
                           "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:x</id>"
                           "<title>a&ext;b</title></feed>")
                .arg(secret.fileName());
        // Either outcome is accepted, because this test asks one thing: that the file's text
        // appears neither in the rendering nor in the message. That such a reference is an error
        // is laid down in readsNothingQuietly.
        try {
            const MaybeBulletin b = parse_atom_bulletin(doc);
            QVERIFY(b);
            QVERIFY(!b->full.contains(u"TOP-SECRET"));
        } catch (const FeedError &e) {
            QVERIFY(!e.message().contains(u"TOP-SECRET"));
        }
        // Here the file is named as the external DTD. As it is not read, it can't declare the
        // entity, and the reference in the title has to fail instead of vanishing from the text.
        const QString external_dtd =
            QStringLiteral(
                "<!DOCTYPE feed SYSTEM \"file://%1\"><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                "<id>urn:x</id><title>&undeclared;</title></feed>")
                .arg(secret.fileName());
        QVERIFY_THROWS_EXCEPTION(FeedError, parse_atom_bulletin(external_dtd));
    }

    // Real-shaped feeds, and real feeds written by others: each renders, has
    // no identifier or fails with a message; none crashes or hangs.
    void survivesCorpus_data()
    {
        QTest::addColumn<QString>("path");
        // The prefix keeps these tags apart from those of the corpus, which are bare file names,
        // so that a file of the same name in both folders stays two different rows.
        for (const QString &file : xml_files(feeds_dir()))
            QTest::addRow("feed %s", qPrintable(file)) << feeds_dir() + u'/' + file;
        const QStringList corpus = xml_files(shared_corpus_dir());
        for (const QString &file : corpus)
            QTest::newRow(qPrintable(file)) << shared_corpus_dir() + u'/' + file;
        if (corpus.isEmpty())
            QTest::newRow(MISSING_CORPUS_ROW) << QString();
    }
    void survivesCorpus()
    {
        QFETCH(QString, path);
        if (QTest::currentDataTag() == QLatin1String(MISSING_CORPUS_ROW))
            QSKIP(qPrintable(missing_corpus()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read as UTF-8 whatever the document declares, so in a Latin-1 feed the accented letters
        // turn into U+FFFD. That does no harm to what is checked here; bodyReadAsItArrives reads
        // the same files by their real encoding.
        const QString text = QString::fromUtf8(file.readAll());
        try {
            const MaybeBulletin b = parse_atom_bulletin(text);
            // A document without a usable identifier is accepted and has nothing more to check.
            // Where there is a bulletin, the checks hold for any feed: an identifier that is not
            // empty and a rendering that begins with its title line.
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
