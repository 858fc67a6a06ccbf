// SPDX-License-Identifier: MIT
#include "feeds/atom_parser.h"

#include "feeds/body_decode.h"

#include <QStringList>

#include <algorithm>

namespace swellguard {

using xml::Document;

// Turns an Atom feed into a Bulletin holding an identifier and one plain text rendering. Both
// entry points, for decoded text and for a raw body, parse into a Document with keep_rendered
// deciding which elements are kept, then hand it to render. That walks feed, author, links and
// entries in turn, and passes each entry's summary through _xhtml_to_text. A feed with no usable
// id gives nullopt, while undecodable bytes and overly deep summaries throw FeedError. The white
// space test here is the one that all trimming and the removal of empty lines go by.
bool is_white_space(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x20))
        return true;
    if (u < 0x85)
        return false;
    switch (u) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

// Returns a view into the caller's characters, so it is valid only as long as they are; callers
// that keep the result copy it with toString(). Text of nothing but white space gives an empty
// view, as begin then meets end.
QStringView trim_bulletin_white_space(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_white_space(text[begin]))
        ++begin;
    while (end > begin && is_white_space(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

// Replaces every run of spaces and tabs by one space.
QString collapse_blanks(QStringView text)
{
    // The result is never longer than the input, so one allocation is enough and the unused end is
    // cut off afterwards.
    QString out(text.size(), Qt::Uninitialized);
    QChar *to = out.data();
    bool in_run = false;
    for (QChar c : text) {
        // Line feeds and other white space are copied as they are and end a run: "a \t b" becomes
        // "a b", but "a \n b" keeps both of its spaces.
        if (c == u' ' || c == u'\t') {
            if (!in_run)
                *to++ = u' ';
            in_run = true;
        } else {
            *to++ = c;
            in_run = false;
        }
    }
    out.truncate(to - out.constData());
    return out;
}

// In every maximal run of white space holding two or more line feeds, the
// stretch from its first through its last line feed becomes one line feed.
QString drop_empty_lines(QStringView text)
{
    // Input length is enough here too: a run is either copied whole or loses at least one line
    // feed.
    QString out(text.size(), Qt::Uninitialized);
    QChar *to = out.data();
    const auto copy = [&to](QStringView part) {
        std::copy(part.begin(), part.end(), to);
        to += part.size();
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (!is_white_space(text[i])) {
            *to++ = text[i++];
            continue;
        }
        qsizetype end = i;
        qsizetype first_lf = -1;
        qsizetype last_lf = -1;
        while (end < n && is_white_space(text[end])) {
            if (text[end] == u'\n') {
                if (first_lf < 0)
                    first_lf = end;
                last_lf = end;
            }
            ++end;
        }
        // Blanks outside the two line feeds survive: "a \n \n  b" becomes "a \n  b". A run with a
        // single line feed, or none, is copied unchanged.
        if (first_lf >= 0 && last_lf > first_lf) {
            copy(text.mid(i, first_lf - i));
            *to++ = u'\n';
            copy(text.mid(last_lf + 1, end - last_lf - 1));
        } else {
            copy(text.mid(i, end - i));
        }
        i = end;
    }
    out.truncate(to - out.constData());
    return out;
}

// What of a feed document the rendering reads, as the roles its elements
// are kept in: the feed's id, title, updated, links, author (its name and
// email) and entries; an entry's title, updated and summary, and a summary's
// whole subtree. Of the rest only its well-formedness counts.
enum Role : int { FEED, TEXT_ONLY, AUTHOR, ENTRY, SUMMARY };

// Called by the parser with the role given to the parent; the role returned here is what the
// element's own children are then judged by. A new element that render should read has to be let
// through here first, or find_child will not see it.
int keep_rendered(int parent_role, QStringView ns, QStringView local)
{
    // The root is taken as the feed whatever its name or namespace.
    if (parent_role == Document::NO_PARENT)
        return FEED;
    // This has to come before the namespace test: markup inside a summary is usually XHTML, which
    // is not in the Atom namespace and would otherwise be skipped.
    if (parent_role == SUMMARY)
        return SUMMARY;
    if (ns != ATOM_NS.uri)
        return Document::SKIP;
    switch (parent_role) {
    case FEED:
        if (local == u"id" || local == u"title" || local == u"updated" || local == u"link")
            return TEXT_ONLY;
        if (local == u"entry")
            return ENTRY;
        if (local == u"author")
            return AUTHOR;
        return Document::SKIP;
    case AUTHOR:
        return local == u"name" || local == u"email" ? TEXT_ONLY : Document::SKIP;
    case ENTRY:
        if (local == u"title" || local == u"updated")
            return TEXT_ONLY;
        return local == u"summary" ? SUMMARY : Document::SKIP;
    default: // inside an element whose text alone is read
        return Document::SKIP;
    }
}

// A missing child and a blank one both give an empty string, so callers need only isEmpty() to
// leave a line out.
QString child_text(const Document &doc, int parent, QStringView local)
{
    const int child = doc.find_child(parent, ATOM_NS.uri, local);
    return child == Document::none ? QString()
                                   : trim_bulletin_white_space(doc.text(child)).toString();
}

} // namespace

// Gathers text in document order: an element's text, its children, then the tail that follows its
// end tag. For <summary>A<p>B</p>C</summary> the pieces are A, B and C, the last added when p's
// frame is popped. No element gives an empty string.
QString _xhtml_to_text(const Document &doc, int element)
{
    if (element == Document::none)
        return QString();

    // Depth-first walk with an explicit stack: a frame is an open element and
    // the next of its children to visit.
    struct Frame {
        int element;
        int next_child;
    };
    std::vector<Frame> stack;
    QString pieces;
    pieces.append(doc.text(element));
    stack.push_back({element, doc.first_child(element)});
    while (!stack.empty()) {
        const int child = stack.back().next_child;
        if (child == Document::none) {
            const int done = stack.back().element;
            stack.pop_back();
            if (!stack.empty()) // the walked element's own tail is not collected
                pieces.append(doc.tail(done));
            continue;
        }
        // Moved on before anything is pushed, since afterwards stack.back() is the child's frame
        // and the parent would visit the same child again.
        stack.back().next_child = doc.next_sibling(child);
        // A line break adds its line feed and tail at once and gets no frame, so content inside it
        // is ignored and it does not count towards the depth limit.
        if (doc.local_name(child) == u"br") {
            pieces.append(u'\n');
            pieces.append(doc.tail(child));
            continue;
        }
        // The stack holds the summary itself as well, so elements may nest SUMMARY_DEPTH_LIMIT
        // levels below it; the next level throws.
        if (int(stack.size()) > SUMMARY_DEPTH_LIMIT)
            throw FeedError(
                FeedError::Kind::MalformedXml,
                QStringLiteral("Summary nested deeper than %1 levels.").arg(SUMMARY_DEPTH_LIMIT));
        pieces.append(doc.text(child));
        stack.push_back({child, doc.first_child(child)});
    }
    // Cleaning waits until the pieces are joined, so that blanks and line feeds meeting at element
    // borders are merged too.
    return trim_bulletin_white_space(drop_empty_lines(collapse_blanks(pieces))).toString();
}

namespace {

MaybeBulletin render(const Document &doc)
{
    const int feed = doc.root();
    const QStringView ns = ATOM_NS.uri;

    // The identifier is required: a missing or blank one ends the rendering, and AtomPoller::run
    // reports the nullopt as NoIdentifier.
    const int id = doc.find_child(feed, ns, u"id");
    if (id == Document::none)
        return std::nullopt;
    const QString identifier = trim_bulletin_white_space(doc.text(id)).toString();
    if (identifier.isEmpty())
        return std::nullopt;

    const int title_el = doc.find_child(feed, ns, u"title");
    // The default stands in only for a missing title element; one that is present but blank leaves
    // the title empty.
    const QString title = title_el == Document::none
                              ? QStringLiteral("TSUNAMI PRODUCT")
                              : trim_bulletin_white_space(doc.text(title_el)).toString();
    const QString updated = child_text(doc, feed, u"updated");

    QString author_name;
    QString author_email;
    const int author = doc.find_child(feed, ns, u"author");
    if (author != Document::none) {
        author_name = child_text(doc, author, u"name");
        author_email = child_text(doc, author, u"email");
    }

    // Collected here but written last, below the entries. A link without an href is dropped; the
    // label is its title, else its rel, else the href stands alone.
    QStringList link_texts;
    for (int link : doc.find_children(feed, ns, u"link")) {
        const QStringView href = doc.attribute(link, u"href").value_or(QStringView());
        if (href.isEmpty())
            continue;
        QStringView label = doc.attribute(link, u"title").value_or(QStringView());
        if (label.isEmpty())
            label = doc.attribute(link, u"rel").value_or(QStringView());
        link_texts.append(label.isEmpty() ? href.toString() : label + u": " + href);
    }

    QStringList lines;
    lines.append(u"TITLE: " + title);
    lines.append(u"UPDATED: " + updated);
    // Either half is enough, so a name without an email ends in " <>".
    if (!author_name.isEmpty() || !author_email.isEmpty())
        lines.append(u"AUTHOR: " + author_name + u" <" + author_email + u">");

    const std::vector<int> entries = doc.find_children(feed, ns, u"entry");
    for (int entry : entries) {
        const QString entry_title = child_text(doc, entry, u"title");
        const QString entry_updated = child_text(doc, entry, u"updated");
        const QString summary = _xhtml_to_text(doc, doc.find_child(entry, ns, u"summary"));
        // The blank line sets each entry apart. It stays because drop_empty_lines is applied to
        // summaries only, not to the joined text.
        lines.append(QString());
        if (!entry_title.isEmpty())
            lines.append(u"REGION: " + entry_title);
        if (!entry_updated.isEmpty())
            lines.append(u"ENTRY UPDATED: " + entry_updated);
        if (!summary.isEmpty()) {
            lines.append(QString());
            lines.append(summary);
        }
    }
    if (entries.empty()) {
        lines.append(QString());
        lines.append(QStringLiteral("(No bulletin entry yet \u2013 header only.)"));
    }

    if (!link_texts.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("LINKS:"));
        for (const QString &link : link_texts)
            lines.append(u"  " + link);
    }

    // The joined text itself where there is nothing to trim (the common
    // case): a rendering can be megabytes.
    QString full = lines.join(u'\n');
    // Trailing line feeds arise, for instance, when the last entry has no content and there are no
    // links. The view points into full, so toString() must make its copy before full is replaced.
    if (const QStringView trimmed = trim_bulletin_white_space(full); trimmed.size() != full.size())
        full = trimmed.toString();
    return Bulletin{identifier, title, updated, std::move(full)};
}

} // namespace

MaybeBulletin parse_atom_bulletin(QStringView text)
{
    return render(Document::parse(text, &keep_rendered));
}

// Bytes in an encoding the parser can read itself are parsed directly, which spares a decoded
// copy; otherwise encoding is empty and the decoded text is used. In the first case ready.bytes is
// a view into body, so body must outlive the parse.
MaybeBulletin parse_feed_body(const QByteArray &body, const QByteArray &declared_charset)
{
    const FeedBodyForParser ready = read_feed_body(body, declared_charset);
    if (!ready.encoding)
        return parse_atom_bulletin(ready.text);
    return render(Document::parse_encoded(ready.bytes, *ready.encoding, &keep_rendered));
}

} // namespace swellguard
