// SPDX-License-Identifier: MIT
#include "feeds/xml_tree.h"

#include "feeds/feed_error.h"

#include <QStringDecoder>

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace swellguard::xml {

namespace {

// Expat gives a namespaced name as URI, this separator, local name.
constexpr char NS_SEPARATOR = '\x01';

// What the handlers build, shared through expat's user data.
struct Builder {
    XML_Parser parser = nullptr;
    Document::Parts *parts = nullptr;
    // Names as expat gives them, looked up without a copy of each.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const
        {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> name_ids;
    Document::KeepRule keep = nullptr;
    int current = Document::none;    // the open element kept
    qsizetype *target_len = nullptr; // where character data goes now, if anywhere
    qsizetype skip_depth = 0;        // open elements left out, counting the outermost
    bool seen_root = false;
    QString error; // set by a handler that stopped the parser
    QStringDecoder utf8{QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};

    void stop(const QString &why)
    {
        if (error.isEmpty())
            error = why;
        XML_StopParser(parser, XML_FALSE);
    }

    int intern(const char *expat_name)
    {
        const std::string_view key(expat_name);
        if (auto it = name_ids.find(key); it != name_ids.end())
            return it->second;
        const int id = int(parts->names.size());
        const size_t separator = key.find(NS_SEPARATOR);
        const auto utf8 = [](std::string_view part) {
            return QString::fromUtf8(part.data(), qsizetype(part.size()));
        };
        if (separator == std::string_view::npos)
            parts->names.push_back({QString(), utf8(key)});
        else
            parts->names.push_back(
                {utf8(key.substr(0, separator)), utf8(key.substr(separator + 1))});
        name_ids.emplace(key, id);
        return id;
    }
};

void XMLCALL on_start(void *user, const XML_Char *name, const XML_Char **attributes)
{
    auto *b = static_cast<Builder *>(user);
    if (b->skip_depth > 0) {
        ++b->skip_depth;
        return;
    }
    auto &elements = b->parts->elements;
    const int name_id = b->intern(name);
    int role = 0;
    if (b->keep) {
        const Document::Name &n = b->parts->names[size_t(name_id)];
        role = b->keep(b->current == Document::none ? Document::NO_PARENT
                                                    : elements[size_t(b->current)].role,
                       n.ns, n.local);
        if (role < 0) {
            b->skip_depth = 1;
            b->target_len = nullptr; // the parent's leading text ends here
            return;
        }
    }
    if (elements.size() >= size_t(std::numeric_limits<int>::max() - 1)) {
        b->stop(QStringLiteral("Document has too many elements."));
        return;
    }
    const int id = int(elements.size());
    Document::Element el;
    el.parent = b->current;
    el.name = name_id;
    el.role = role;
    el.attr_begin = int(b->parts->attributes.size());
    for (const XML_Char **attr = attributes; attr[0]; attr += 2) {
        // Only attributes written without a prefix (no namespace) are looked up.
        if (std::strchr(attr[0], NS_SEPARATOR))
            continue;
        b->parts->attributes.push_back({QString::fromUtf8(attr[0]), QString::fromUtf8(attr[1])});
    }
    el.attr_count = int(b->parts->attributes.size()) - el.attr_begin;
    el.text_begin = b->parts->chars.size();
    elements.push_back(el);
    if (b->current != Document::none) {
        Document::Element &parent = elements[b->current];
        if (parent.last_child == Document::none)
            parent.first_child = id;
        else
            elements[parent.last_child].next_sibling = id;
        parent.last_child = id;
    }
    b->seen_root = true;
    b->current = id;
    b->target_len = &elements[id].text_length;
}

void XMLCALL on_end(void *user, const XML_Char *)
{
    auto *b = static_cast<Builder *>(user);
    if (b->skip_depth > 0) {
        if (--b->skip_depth == 0)
            b->target_len = nullptr; // the text after a skipped element
        return;
    }
    Document::Element &el = b->parts->elements[b->current];
    el.tail_begin = b->parts->chars.size();
    b->target_len = &el.tail_length;
    b->current = el.parent;
    if (b->current == Document::none)
        b->target_len = nullptr; // after the document element
}

void XMLCALL on_characters(void *user, const XML_Char *text, int length)
{
    auto *b = static_cast<Builder *>(user);
    if (!b->target_len)
        return;
    // NOTE: a decoder that keeps U+FEFF: QString::fromUtf8 would drop one at
    // the start of a piece of text, where it is character data. It decodes
    // straight into the shared buffer.
    QString &chars = b->parts->chars;
    const qsizetype before = chars.size();
    chars.resize(before + b->utf8.requiredSpace(length));
    const QChar *end = b->utf8.appendToBuffer(chars.data() + before, QByteArrayView(text, length));
    chars.truncate(end - chars.constData());
    *b->target_len += chars.size() - before;
}

// An entity the parser could not expand: one declared in an external DTD,
// which is never read. Any such reference is malformed.
void XMLCALL on_skipped_entity(void *user, const XML_Char *name, int is_parameter)
{
    auto *b = static_cast<Builder *>(user);
    if (!is_parameter)
        b->stop(QStringLiteral("Entity '%1' not declared.").arg(QString::fromUtf8(name)));
}

// NOTE: external entities (SYSTEM or PUBLIC) are never loaded; a reference
// to one in the content is malformed.
int XMLCALL on_external_entity(XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *,
                               const XML_Char *)
{
    return XML_STATUS_ERROR;
}

} // namespace

Document Document::parse(QStringView text, KeepRule keep)
{
    // A byte-order mark at the very start is not part of the document.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    return parse_utf8(text.toUtf8(), keep);
}

Document Document::parse_utf8(QByteArrayView utf8, KeepRule keep)
{
    // NOTE: the text goes to the parser as UTF-8, which overrides whatever
    // encoding the XML declaration names: the caller has decoded the bytes.
    Document doc;
    Parts parts{doc._elements, doc._names, doc._attributes, doc._chars};
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS("UTF-8", NS_SEPARATOR), &XML_ParserFree);
    if (!parser)
        throw FeedError(QStringLiteral("Out of memory."));
    Builder builder;
    builder.parser = parser.get();
    builder.parts = &parts;
    builder.keep = keep;
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), &on_start, &on_end);
    XML_SetCharacterDataHandler(parser.get(), &on_characters);
    XML_SetSkippedEntityHandler(parser.get(), &on_skipped_entity);
    XML_SetExternalEntityRefHandler(parser.get(), &on_external_entity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // Room for all of the text at once (in UTF-16 it has no more units than
    // bytes in UTF-8); pages that are never written are never resident.
    doc._chars.reserve(utf8.size());

    // In pieces, so that a huge document never needs an int-sized length.
    constexpr qsizetype piece = 1 << 20;
    XML_Status status = XML_STATUS_OK;
    for (qsizetype at = 0; status == XML_STATUS_OK;) {
        const qsizetype length = std::min(piece, utf8.size() - at);
        const bool last = at + length >= utf8.size();
        status = XML_Parse(parser.get(), utf8.constData() + at, int(length), last);
        at += length;
        if (last)
            break;
    }
    if (status != XML_STATUS_OK) {
        const QString what =
            !builder.error.isEmpty()
                ? builder.error
                : QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get())));
        throw FeedError(QStringLiteral("%1 (line %2, column %3)")
                            .arg(what)
                            .arg(XML_GetCurrentLineNumber(parser.get()))
                            .arg(XML_GetCurrentColumnNumber(parser.get()) + 1));
    }
    if (!builder.seen_root)
        throw FeedError(QStringLiteral("no element found (line 1, column 1)"));
    return doc;
}

QStringView Document::text(int element) const
{
    const Element &el = _elements[element];
    return QStringView(_chars).mid(el.text_begin, el.text_length);
}

QStringView Document::tail(int element) const
{
    const Element &el = _elements[element];
    return QStringView(_chars).mid(el.tail_begin, el.tail_length);
}

std::optional<QStringView> Document::attribute(int element, QStringView name) const
{
    const Element &el = _elements[element];
    for (int i = el.attr_begin; i < el.attr_begin + el.attr_count; ++i) {
        if (_attributes[i].name == name)
            return QStringView(_attributes[i].value);
    }
    return std::nullopt;
}

int Document::find_child(int element, QStringView ns, QStringView local) const
{
    for (int c = first_child(element); c != none; c = next_sibling(c)) {
        if (local_name(c) == local && namespace_uri(c) == ns)
            return c;
    }
    return none;
}

std::vector<int> Document::find_children(int element, QStringView ns, QStringView local) const
{
    std::vector<int> found;
    for (int c = first_child(element); c != none; c = next_sibling(c)) {
        if (local_name(c) == local && namespace_uri(c) == ns)
            found.push_back(c);
    }
    return found;
}

} // namespace swellguard::xml
