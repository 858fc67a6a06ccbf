// SPDX-License-Identifier: MIT
#pragma once
// Decodes a feed response body to text: from the charset the response
// declares, else from the document's byte-order mark or XML declaration,
// else as UTF-8. Decoding is strict: a byte sequence the encoding does not
// allow, a character cut off at the end, or a label that names no encoding
// Qt knows throws FeedError saying what and where. Nothing is replaced.
#include <QByteArray>
#include <QString>

namespace swellguard {

// Throws FeedError as above.
QString decode_feed_body(const QByteArray &body, const QByteArray &declared_charset = {});

// Whether decode_feed_body decodes body as UTF-8 and finds every byte of it
// well-formed: then the text is the bytes themselves, less one leading
// byte-order mark. Throws FeedError for an unknown encoding label.
bool decodes_as_plain_utf8(const QByteArray &body, const QByteArray &declared_charset = {});

// Whether bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool is_well_formed_utf8(QByteArrayView bytes);

// The charset parameter of a Content-Type value, or empty.
QByteArray charset_of_content_type(const QByteArray &content_type);

} // namespace swellguard
