// SPDX-License-Identifier: MIT
#pragma once
// Decodes a feed response body to text: from the charset the response
// declares when Qt knows it, else from the document's XML declaration or
// byte-order mark, else as UTF-8. Undecodable bytes become U+FFFD.
#include <QByteArray>
#include <QString>

namespace swellguard {

QString decode_feed_body(const QByteArray &body, const QByteArray &declared_charset = {});

// The charset parameter of a Content-Type value, or empty.
QByteArray charset_of_content_type(const QByteArray &content_type);

} // namespace swellguard
