// SPDX-License-Identifier: MIT
#pragma once
// Turns one warning center's Atom 1.0 feed document into a Bulletin: the
// header fields that change tracking compares and a plain-text rendering.
// Pure functions; safe to call from any thread.
#include "feeds/bulletin.h"
#include "feeds/feed_error.h"
#include "feeds/xml_tree.h"

#include <QString>
#include <QStringView>

namespace swellguard {

// The one namespace every lookup uses: prefix "atom", Atom 1.0 (RFC 4287).
struct NamespaceBinding {
    QStringView prefix;
    QStringView uri;
};
inline constexpr NamespaceBinding ATOM_NS{u"atom", u"http://www.w3.org/2005/Atom"};

// How deep a summary's markup may nest below the summary element itself.
inline constexpr int SUMMARY_DEPTH_LIMIT = 1000;

// Parses the whole response body, already decoded. Returns nothing when the
// feed has no usable identifier. Throws FeedError when the text is not
// well-formed XML or a summary nests deeper than SUMMARY_DEPTH_LIMIT.
MaybeBulletin parse_atom_bulletin(QStringView text);

// The same for a response body as it arrives, decoded as decode_feed_body
// decodes it (the declared charset, else the byte-order mark or XML
// declaration, else UTF-8), strictly: a body that does not decode throws
// FeedError too. A body that is UTF-8 already goes to the XML parser without
// a decoded copy.
MaybeBulletin parse_feed_body(const QByteArray &body, const QByteArray &declared_charset = {});

// Flattens one element and its subtree to plain text ("br" breaks the line,
// runs of spaces and tabs collapse, empty lines vanish); empty for none.
// Throws FeedError when the subtree nests deeper than SUMMARY_DEPTH_LIMIT.
QString _xhtml_to_text(const xml::Document &doc, int element);

// White space as the bulletin rendering knows it (tab, line feed, vertical
// tab, form feed, carriage return, U+001C..U+001F, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(QChar c);
// Leading and trailing white space of that set removed, nothing inside
// changes. (QString::trimmed() knows another set: QChar::isSpace.)
QStringView trim_bulletin_white_space(QStringView text);

} // namespace swellguard
