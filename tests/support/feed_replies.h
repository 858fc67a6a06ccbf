// SPDX-License-Identifier: MIT
#pragma once
// What a feed server may answer, from the broken to the hostile, and what the
// poller makes of each: one table for the tests of the poller (its log line
// and result) and of the window (its GUI thread never stalls, nothing secret
// reaches a page).
#include "support/https_test_server.h"
#include "support/test_feeds.h"

#include <QList>
#include <QTemporaryFile>

#include <zlib.h>

namespace swellguard::test {

// The bodies are read with a time-out shorter than in service, so that the
// reply that drips one byte a second is cut off soon.
inline constexpr long FEED_REPLY_TIMEOUT_MS = 3000;

// What the file that a reply's external entity names holds: it must never
// be shown.
inline const QByteArray SECRET_FILE_CONTENT = "SECRET-FILE-CONTENT-7f3a";

// The file, removed when the test program ends.
inline QString secret_file_name()
{
    static QTemporaryFile file;
    static const bool written = [] {
        if (!file.open())
            qFatal("no temporary file");
        file.write(SECRET_FILE_CONTENT);
        file.flush();
        return true;
    }();
    Q_UNUSED(written);
    return file.fileName();
}

// `data` compressed by zlib: windowBits MAX_WBITS gives the zlib format
// (HTTP's "deflate"), 16 + MAX_WBITS the gzip format.
inline QByteArray compressed(const QByteArray &data, int window_bits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

struct FeedReplyCase {
    const char *name;
    Reply reply;        // PTWC's; NTWC answers with a good feed
    QString log;        // the start of PTWC's log line, or empty where it delivers
    QString identifier; // of the bulletin it delivers
    QString kind;       // of PTWC's outcome: "ok", or the failure's
};

inline QList<FeedReplyCase> feed_reply_cases()
{
    const auto reply = [](const QByteArray &body, int status = 200) {
        Reply r;
        r.status = status;
        r.body = body;
        return r;
    };
    const auto with_mode = [](Reply r, Reply::Mode mode) {
        r.mode = mode;
        return r;
    };
    const auto with_headers = [](Reply r, QList<QPair<QByteArray, QByteArray>> headers) {
        r.headers = std::move(headers);
        return r;
    };
    const QByteArray feed_open = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:hostile</id>";
    const QByteArray feed =
        atom_feed(QStringLiteral("urn:ptwc:zipped"), QStringLiteral("2024-01-01T00:00:00Z"));
    QByteArray laughs = "<!DOCTYPE feed [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                  QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    laughs += "]>" + feed_open + "<title>&l9;</title></feed>";
    QByteArray big = atom_feed(QStringLiteral("urn:ptwc:big"), QStringLiteral("U"));
    big.replace("</feed>", QByteArray(QByteArray(2 * 1024 * 1024, ' ') + "</feed>"));
    const QString too_large =
        QStringLiteral("PTWC -> error: response body larger than 2097152 bytes refused");

    return {
        // Statuses and bodies that are not a feed.
        {"404",
         {404, "gone", "text/plain", {}, {}},
         QStringLiteral("PTWC -> error: The requested URL returned error: 404"),
         {},
         QStringLiteral("http-status")},
        {"500",
         {500, "<feed/>", "text/html", {}, {}},
         QStringLiteral("PTWC -> error: The requested URL returned error: 500"),
         {},
         QStringLiteral("http-status")},
        {"status 204",
         {204, "", {}, {}, {}},
         QStringLiteral("PTWC -> error: "),
         {},
         QStringLiteral("malformed-xml")},
        {"status 304",
         reply({}, 304),
         QStringLiteral("PTWC -> error: "),
         {},
         QStringLiteral("malformed-xml")},
        {"empty body, status 200",
         {200, "", {}, {}, {}},
         QStringLiteral("PTWC -> error: no element found (line 1, column 1)"),
         {},
         QStringLiteral("malformed-xml")},
        {"malformed xml",
         {200, "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>x", {}, {}, {}},
         QStringLiteral("PTWC -> error: no element found (line 1, column "),
         {},
         QStringLiteral("malformed-xml")},
        {"no identifier",
         {200, "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title></feed>", {}, {}, {}},
         QStringLiteral("PTWC -> OK but no identifier"),
         {},
         QStringLiteral("no-identifier")},
        // Redirects: none leaves HTTPS, none is followed for ever.
        {"redirect loop",
         {302, "", {}, {{"Location", PTWC_PATH.toLatin1()}}, {}},
         QStringLiteral("PTWC -> error: Maximum (5) redirects followed"),
         {},
         QStringLiteral("http-status")},
        {"redirect to plain http (301)",
         with_headers(reply({}, 301), {{"Location", "http://127.0.0.1:9/feed.xml"}}),
         QStringLiteral("PTWC -> error: "),
         {},
         QStringLiteral("tls")},
        {"redirect to plain http (302)",
         {302, "", {}, {{"Location", "http://127.0.0.1:9/feed.xml"}}, {}},
         QStringLiteral("PTWC -> error: "),
         {},
         QStringLiteral("tls")},
        {"redirect to ftp",
         with_headers(reply({}, 302), {{"Location", "ftp://127.0.0.1:9/feed.xml"}}),
         QStringLiteral("PTWC -> error: "),
         {},
         QStringLiteral("tls")},
        // Transfers that never end well.
        {"body of gigabytes",
         with_mode(reply({}), Reply::Mode::Endless),
         QStringLiteral("PTWC -> error: response body larger than"),
         {},
         QStringLiteral("too-large")},
        {"one byte a second",
         with_mode(reply(atom_feed(QStringLiteral("urn:drip"), QStringLiteral("U"))),
                   Reply::Mode::Drip),
         QStringLiteral("PTWC -> error: Operation timed out"),
         {},
         QStringLiteral("network")},
        {"reset mid-body",
         with_mode(reply(atom_feed(QStringLiteral("urn:reset"), QStringLiteral("U")) +
                         QByteArray(200000, ' ')),
                   Reply::Mode::ResetMidBody),
         QStringLiteral("PTWC -> error: "),
         {},
         QStringLiteral("network")},
        {"plain body past the limit", reply(big), too_large, {}, QStringLiteral("too-large")},
        // Encodings: declared charsets, compression as CDNs send it whether
        // asked or not, and a small compressed body that unpacks past the
        // limit, refused as the large body it is.
        {"declared charset",
         {200,
          "<?xml version=\"1.0\"?><feed "
          "xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:caf\xE9</id></feed>",
          "application/atom+xml; charset=ISO-8859-1",
          {},
          {}},
         {},
         QStringLiteral("urn:caf\u00e9"),
         QStringLiteral("ok")},
        {"invalid utf-8",
         reply(feed_open + "<title>bad \xC3\x28 \xFF\xFE bytes</title></feed>"),
         QStringLiteral("PTWC -> error: body is not valid utf-8: byte 0xC3 at byte offset 73 "
                        "(line 1, column 74)"),
         {},
         QStringLiteral("decoding")},
        {"gzip",
         {200, compressed(feed, 16 + MAX_WBITS), {}, {{"Content-Encoding", "gzip"}}, {}},
         {},
         QStringLiteral("urn:ptwc:zipped"),
         QStringLiteral("ok")},
        {"deflate",
         {200, compressed(feed, MAX_WBITS), {}, {{"Content-Encoding", "deflate"}}, {}},
         {},
         QStringLiteral("urn:ptwc:zipped"),
         QStringLiteral("ok")},
        {"claims gzip but is not",
         {200, feed, {}, {{"Content-Encoding", "gzip"}}, {}},
         QStringLiteral("PTWC -> error: response body could not be decoded "
                        "(Content-Encoding: gzip): "),
         {},
         QStringLiteral("decoding")},
        {"gzip past the body limit",
         {200,
          compressed(QByteArray(3 * 1024 * 1024, ' '), 16 + MAX_WBITS),
          {},
          {{"Content-Encoding", "gzip"}},
          {}},
         too_large,
         {},
         QStringLiteral("too-large")},
        // Documents built to blow up or to leak. Deep outside any summary it
        // renders, as deep as the body limit allows; a million levels (7 MB)
        // is more than a feed may send.
        {"billion laughs",
         reply(laughs),
         QStringLiteral("PTWC -> error: Entity references expand the document more than "),
         {},
         QStringLiteral("malformed-xml")},
        {"quarter-million-level nesting",
         reply(feed_open + QByteArray("<x>").repeated(250000) +
               QByteArray("</x>").repeated(250000) + "</feed>"),
         {},
         QStringLiteral("urn:hostile"),
         QStringLiteral("ok")},
        {"million-level nesting",
         reply(feed_open + QByteArray("<x>").repeated(1000000) +
               QByteArray("</x>").repeated(1000000) + "</feed>"),
         too_large,
         {},
         QStringLiteral("too-large")},
        {"summary past the depth bound",
         reply(feed_open + "<entry><summary>" + QByteArray("<p>").repeated(1001) +
               QByteArray("</p>").repeated(1001) + "</summary></entry></feed>"),
         QStringLiteral("PTWC -> error: Summary nested deeper than 1000 levels."),
         {},
         QStringLiteral("malformed-xml")},
        {"external entity to a local file",
         reply("<!DOCTYPE feed [<!ENTITY x SYSTEM \"file://" + secret_file_name().toUtf8() +
               "\">]>" + feed_open +
               "<title>a&x;b</title><entry><summary>&x;</summary></entry></feed>"),
         QStringLiteral("PTWC -> error: Reference to an external entity, which is never loaded."),
         {},
         QStringLiteral("malformed-xml")},
        // libcurl's own words for it blame this computer ("Out of memory").
        {"header line over 100 KiB",
         with_headers(reply(atom_feed(QStringLiteral("urn:ptwc:padded"), QStringLiteral("U"))),
                      {{"X-Padding", QByteArray(200 * 1024, 'a')}}),
         QStringLiteral("PTWC -> error: response header line longer than 100 KiB refused"),
         {},
         QStringLiteral("other")},
    };
}

} // namespace swellguard::test
