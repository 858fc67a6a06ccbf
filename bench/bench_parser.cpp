// SPDX-License-Identifier: MIT
// Parsing and rendering a feed against tokenising the same text alone with
// QXmlStreamReader: what the tree, the lookups and the rendering add.
#include "feeds/atom_parser.h"

#include <benchmark/benchmark.h>
#include <expat.h>

namespace {

// A warning-center style feed with `entries` regions, each with an XHTML
// summary of several lines.
QString make_feed(int entries)
{
    QString doc = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\" "
        "xmlns:geo=\"http://www.w3.org/2003/01/geo/wgs84_pos#\">\n"
        "  <id>urn:uuid:3f6d7b2e-0c4b-4a57-9f58-2f1d5c0b9e11</id>\n"
        "  <title>Tsunami Threat Message Number 3</title>\n"
        "  <updated>2026-03-11T06:15:00Z</updated>\n"
        "  <author><name>Pacific Tsunami Warning "
        "Center</name><email>ptwc@example.org</email></author>\n"
        "  <link rel=\"self\" href=\"https://example.org/events/xml/PHEBAtom.xml\"/>\n"
        "  <link title=\"Bulletin\" rel=\"alternate\" "
        "href=\"https://example.org/events/PHEB/2026/03/11/bulletin.txt\"/>\n");
    for (int i = 0; i < entries; ++i) {
        doc += QStringLiteral(
                   "  <entry>\n"
                   "    <id>urn:uuid:entry-%1</id>\n"
                   "    <title>Region %1 - coastal zone</title>\n"
                   "    <updated>2026-03-11T06:%2:00Z</updated>\n"
                   "    <geo:lat>-%3.25</geo:lat><geo:long>17%3.5</geo:long>\n"
                   "    <link rel=\"alternate\" href=\"https://example.org/events/%1.html\"/>\n"
                   "    <summary type=\"xhtml\">\n"
                   "      <div xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                   "        <strong>Category:</strong> Warning<br/>\n"
                   "        <strong>Magnitude:</strong>   8.1<br/>\n"
                   "        <strong>Depth:</strong> 25 km<br/>\n"
                   "\n"
                   "        <p>Hazardous tsunami waves are forecast for some coasts.\tActions "
                   "should be\n"
                   "        taken to protect life and property.   Follow the advice of local "
                   "officials.</p>\n"
                   "      </div>\n"
                   "    </summary>\n"
                   "  </entry>\n")
                   .arg(i)
                   .arg(i % 60, 2, 10, QChar(u'0'))
                   .arg(i % 90);
    }
    doc += QStringLiteral("</feed>\n");
    return doc;
}

const QString &feed_of_size(qsizetype bytes)
{
    static QString small = make_feed(23);   // about 20 KB
    static QString large = make_feed(1200); // about 1 MB
    return bytes < 100000 ? small : large;
}

// The feed's body as a server sends it, and as the poller parses it.
void parse_and_render(benchmark::State &state)
{
    const QByteArray body = feed_of_size(state.range(0)).toUtf8();
    for (auto _ : state) {
        swellguard::MaybeBulletin b = swellguard::parse_feed_body(body);
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["doc_bytes"] = double(body.size());
}

void tokenise_only(benchmark::State &state)
{
    // The XML parser alone, with no handlers, over the same body.
    const QByteArray utf8 = feed_of_size(state.range(0)).toUtf8();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        const XML_Status status = XML_Parse(parser, utf8.constData(), int(utf8.size()), 1);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(state.iterations() * utf8.size());
}

} // namespace

BENCHMARK(parse_and_render)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(tokenise_only)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
