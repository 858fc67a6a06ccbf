// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes, decoded as a response body and parsed as a
// feed, end in a bulletin, nothing, or a FeedError; never a crash, a hang or
// a bulletin that breaks the rendering's own rules; read as it arrives or
// decoded first, it comes to the same bulletin (or to an error both ways).
#include "feeds/atom_parser.h"
#include "feeds/body_decode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
#if defined(SWELLGUARD_FUZZ_PLANT_CRASH)
    if (bytes.contains("<entry"))
        std::abort();
#elif defined(SWELLGUARD_FUZZ_PLANT_LEAK)
    static_cast<void>(new QByteArray(bytes));
#endif
    // What one way of reading the body comes to; a broken rule aborts.
    auto outcome = [](auto parse) -> QString {
        try {
            const swellguard::MaybeBulletin b = parse();
            if (!b)
                return QStringLiteral("none");
            // An identifier is never empty, and it and the rendering are trimmed.
            if (b->identifier.isEmpty() ||
                swellguard::trim_bulletin_white_space(b->identifier) != b->identifier ||
                swellguard::trim_bulletin_white_space(b->full) != b->full ||
                !b->full.startsWith(u"TITLE: "))
                std::abort();
            return b->identifier + u'|' + b->title + u'|' + b->updated + u'|' + b->full;
        } catch (const swellguard::FeedError &e) {
            if (e.message().isEmpty())
                std::abort();
            return u"error " + e.message();
        }
    };
    // The body as it arrives reads exactly as the body decoded first: the
    // same bulletin, or nothing, or an error both ways.
    // NOTE: an error's message may differ. expat's readers for different
    // encodings stop at different points in some malformed markup: after
    // the document element, "<" and a C1 control (Latin-1 0x99) is an
    // invalid token to its Latin-1 reader, and junk after the document
    // element to its UTF-8 reader, which the decoded text goes through.
    const QString as_it_arrives = outcome([&] { return swellguard::parse_feed_body(bytes); });
    const QString decoded_first = outcome(
        [&] { return swellguard::parse_atom_bulletin(swellguard::decode_feed_body(bytes)); });
    const auto is_error = [](const QString &o) {
        return o.startsWith(u"error ");
    };
    if (as_it_arrives != decoded_first && !(is_error(as_it_arrives) && is_error(decoded_first)))
        std::abort();
    return 0;
}
