// SPDX-License-Identifier: MIT
#pragma once
// Decodes a feed response body to text: from the charset the response
// declares, else from the document's byte-order mark or XML declaration,
// else as UTF-8. Decoding is strict: a byte sequence the encoding does not
// allow, a character cut off at the end, or a label that names no encoding
// Qt knows throws FeedError saying what and where. Nothing is replaced.
#include "feeds/xml_tree.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace swellguard {

// Throws FeedError as above.
QString decode_feed_body(const QByteArray &body, const QByteArray &declared_charset = {});

// A body made ready for the XML parser, as decode_feed_body would decode it:
// where the parser reads the encoding itself, the bytes to give it (less the
// encoding's byte-order mark and one U+FEFF of the text, which
// decode_feed_body and Document::parse leave out) and that encoding; else
// the decoded text. Throws FeedError as decode_feed_body does.
struct FeedBodyForParser {
    QByteArrayView bytes; // into the body
    std::optional<xml::Document::Encoding> encoding;
    QString text; // where encoding is not set
};
FeedBodyForParser read_feed_body(const QByteArray &body, const QByteArray &declared_charset = {});

// Whether bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool is_well_formed_utf8(QByteArrayView bytes);

// The charset parameter of a Content-Type value, or empty.
QByteArray charset_of_content_type(const QByteArray &content_type);

} // namespace swellguard
