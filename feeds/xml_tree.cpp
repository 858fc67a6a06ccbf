// SPDX-License-Identifier: MIT
#include "feeds/xml_tree.h"

#include "document_bytes.h"
#include "feeds/feed_error.h"
#include "undeclared_entities.h"
#include "utf8_position.h"

#include <QStringDecoder>

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace swellguard::xml {

namespace {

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
    // The references expat no longer checks itself, once the document type
    // names an external subset or uses a parameter entity.
    std::optional<UndeclaredEntities> undeclared;
    DocumentBytes *document = nullptr; // the whole document, as expat reads it
    qsizetype text_limit = 0;          // the character data kept at most, in UTF-16 units
    // The byte of the document's UTF-8 text the error is at, if not expat's
    // position.
    qsizetype error_at = -1;
    QString error; // set by a handler that stopped the parser
    QStringDecoder utf8{QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};

    void stop(const QString &why)
    {
        if (error.isEmpty())
            error = why;
        XML_StopParser(parser, XML_FALSE);
    }
    // The same for a fault at a place of the document's own text.
    void stop_at(const QString &why, qsizetype utf8_offset)
    {
        if (error.isEmpty())
            error_at = utf8_offset;
        stop(why);
    }

    // Text from expat, a leading U+FEFF kept (QString::fromUtf8 drops it).
    QString decode(std::string_view utf8_text)
    {
        return utf8.decode(QByteArrayView(utf8_text.data(), qsizetype(utf8_text.size())));
    }

    int intern(const char *expat_name)
    {
        const std::string_view key(expat_name);
        if (auto it = name_ids.find(key); it != name_ids.end())
            return it->second;
        const int id = int(parts->names.size());
        const size_t separator = key.find(NS_SEPARATOR);
        if (separator == std::string_view::npos) {
            parts->names.push_back({QString(), decode(key)});
        } else {
            const std::string_view rest = key.substr(separator + 1);
            parts->names.push_back({decode(key.substr(0, separator)),
                                    decode(rest.substr(0, rest.find(NS_SEPARATOR)))});
        }
        name_ids.emplace(key, id);
        return id;
    }
};

void XMLCALL on_start(void *user, const XML_Char *name, const XML_Char **attributes)
{
    auto *b = static_cast<Builder *>(user);
    if (b->undeclared->active()) {
        if (const auto fault = b->undeclared->check_start_tag(b->parser, name, attributes)) {
            return b->stop_at(fault->why, fault->at);
        }
    }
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
        b->parts->attributes.push_back({b->decode(attr[0]), b->decode(attr[1])});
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
    // NOTE: a handler that stopped the parser at a start tag kept nothing of
    // the element, and expat still ends an empty one (<feed/>) at once.
    if (!b->error.isEmpty())
        return;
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
    if (!b->target_len || !b->error.isEmpty())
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
    if (chars.size() > b->text_limit) {
        b->target_len = nullptr;
        b->stop(QStringLiteral("Entity references add more than %1 characters to the "
                               "document's text.")
                    .arg(MAX_ADDED_TEXT_LENGTH));
    }
}

// An entity the parser could not expand: none declared by that name, or
// one declared in an external DTD, which is never read. Any such reference
// in content is malformed. A parameter entity skipped in the internal subset
// ends its declarations, as XML 1.0 (5.1) asks of a reader that does not
// read it.
void XMLCALL on_skipped_entity(void *user, const XML_Char *name, int is_parameter)
{
    auto *b = static_cast<Builder *>(user);
    if (is_parameter) {
        b->undeclared->on_skipped_parameter_entity();
        return;
    }
    const QString why = QStringLiteral("Entity '%1' not declared.").arg(b->decode(name));
    // At the reference itself where it stands in the document's own text.
    const XML_Index index = XML_GetCurrentByteIndex(b->parser);
    if (index >= 0 && index < b->document->bytes().size()) {
        const qsizetype at = b->document->utf8_offset(index);
        if (b->document->utf8()[size_t(at)] == '&')
            return b->stop_at(why, at);
    }
    b->stop(why);
}

void XMLCALL on_start_doctype(void *user, const XML_Char *, const XML_Char *sysid, const XML_Char *,
                              int)
{
    static_cast<Builder *>(user)->undeclared->on_start_doctype(sysid != nullptr);
}

void XMLCALL on_entity_declaration(void *user, const XML_Char *name, int is_parameter_entity,
                                   const XML_Char *value, int value_length, const XML_Char *,
                                   const XML_Char *, const XML_Char *, const XML_Char *)
{
    static_cast<Builder *>(user)->undeclared->on_entity_declaration(name, is_parameter_entity != 0,
                                                                    value, value_length);
}

void XMLCALL on_attlist_declaration(void *user, const XML_Char *element, const XML_Char *attribute,
                                    const XML_Char *, const XML_Char *dflt, int)
{
    auto *b = static_cast<Builder *>(user);
    b->undeclared->on_attlist_declaration(b->parser, element, attribute, dflt);
}

void XMLCALL on_end_doctype(void *user)
{
    static_cast<Builder *>(user)->undeclared->on_end_doctype();
}

// NOTE: nothing external is ever loaded. The external DTD subset and
// external parameter entities (no context) are left unread, which expat
// takes as declarations it may not know; a reference to an external general
// entity in the content is malformed.
int XMLCALL on_external_entity(XML_Parser parser, const XML_Char *context, const XML_Char *,
                               const XML_Char *, const XML_Char *)
{
    if (!context)
        return XML_STATUS_OK;
    auto *b = static_cast<Builder *>(XML_GetUserData(parser));
    if (b->error.isEmpty())
        b->error = QStringLiteral("Reference to an external entity, which is never loaded.");
    return XML_STATUS_ERROR;
}

} // namespace

Document Document::parse(QStringView text, KeepRule keep)
{
    // A byte-order mark at the very start is not part of the document.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    // Text is UTF-16: an unpaired surrogate would become "?" in UTF-8.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        throw FeedError(FeedError::Kind::MalformedXml,
                        QStringLiteral("Unpaired surrogate U+%1 at character offset %2.")
                            .arg(QString::number(c.unicode(), 16).toUpper())
                            .arg(i));
    }
    return parse_utf8(text.toUtf8(), keep);
}

Document Document::parse_utf8(QByteArrayView utf8, KeepRule keep)
{
    return parse_encoded(utf8, Encoding::Utf8, keep);
}

Document Document::parse_encoded(QByteArrayView bytes, Encoding encoding, KeepRule keep)
{
    // NOTE: the encoding given to the parser overrides whatever encoding the
    // XML declaration names: the caller has chosen it. expat would skip a
    // byte-order mark here too, one more than the encoding's and the text's
    // own.
    const bool leading_mark = encoding == Encoding::Utf8      ? bytes.startsWith("\xEF\xBB\xBF")
                              : encoding == Encoding::Utf16LE ? bytes.startsWith("\xFF\xFE")
                              : encoding == Encoding::Utf16BE ? bytes.startsWith("\xFE\xFF")
                                                              : false;
    if (leading_mark)
        throw FeedError(
            FeedError::Kind::MalformedXml,
            QStringLiteral(
                "Byte-order mark where the document must begin: a body may begin with one in its "
                "encoding and one more character U+FEFF, no more (line 1, column 1)"));
    Document doc;
    Parts parts{doc._elements, doc._names, doc._attributes, doc._chars};
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(DocumentBytes(bytes, encoding).expat_name(), NS_SEPARATOR),
        &XML_ParserFree);
    if (!parser)
        throw FeedError(FeedError::Kind::Other, QStringLiteral("Out of memory."));
    Builder builder;
    builder.parser = parser.get();
    builder.parts = &parts;
    builder.keep = keep;
    DocumentBytes document(bytes, encoding);
    builder.document = &document;
    builder.undeclared.emplace(document);
    builder.text_limit = document.utf16_length() + MAX_ADDED_TEXT_LENGTH;
    XML_SetUserData(parser.get(), &builder);
    // Names with the prefix they were written with: attribute defaults are
    // declared by those.
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    XML_SetElementHandler(parser.get(), &on_start, &on_end);
    XML_SetCharacterDataHandler(parser.get(), &on_characters);
    XML_SetSkippedEntityHandler(parser.get(), &on_skipped_entity);
    XML_SetStartDoctypeDeclHandler(parser.get(), &on_start_doctype);
    XML_SetEndDoctypeDeclHandler(parser.get(), &on_end_doctype);
    XML_SetEntityDeclHandler(parser.get(), &on_entity_declaration);
    XML_SetAttlistDeclHandler(parser.get(), &on_attlist_declaration);
    XML_SetExternalEntityRefHandler(parser.get(), &on_external_entity);
    // Internal parameter entities are expanded (XML 1.0, 4.4.8); the
    // handler above refuses to read anything external.
    if (!XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE) ||
        !XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(),
                                                                  MAX_ENTITY_AMPLIFICATION) ||
        !XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(),
                                                                 ENTITY_AMPLIFICATION_THRESHOLD))
        throw FeedError(FeedError::Kind::Other, QStringLiteral("XML parser without DTD support."));
    // Room for all of the text at once (in UTF-16 it has no more units than
    // bytes in UTF-8); pages that are never written are never resident.
    doc._chars.reserve(encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE
                           ? bytes.size() / 2
                           : bytes.size());

    // In pieces, so that a huge document never needs an int-sized length.
    constexpr qsizetype piece = 1 << 20;
    XML_Status status = XML_STATUS_OK;
    for (qsizetype at = 0; status == XML_STATUS_OK;) {
        const qsizetype length = std::min(piece, bytes.size() - at);
        const bool last = at + length >= bytes.size();
        status = XML_Parse(parser.get(), bytes.data() + at, int(length), last);
        at += length;
        if (last)
            break;
    }
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        const QString what =
            !builder.error.isEmpty() ? builder.error
            : code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH
                ? QStringLiteral("Entity references expand the document more than %1 times.")
                      .arg(double(MAX_ENTITY_AMPLIFICATION))
                : QString::fromUtf8(XML_ErrorString(code));
        const auto [line, column] =
            builder.error_at >= 0
                ? utf8_line_and_column(
                      QByteArrayView(document.utf8().data(), qsizetype(document.utf8().size())),
                      builder.error_at)
                : std::pair<qsizetype, qsizetype>(XML_GetCurrentLineNumber(parser.get()),
                                                  XML_GetCurrentColumnNumber(parser.get()) + 1);
        throw FeedError(FeedError::Kind::MalformedXml,
                        QStringLiteral("%1 (line %2, column %3)").arg(what).arg(line).arg(column));
    }
    if (!builder.seen_root)
        throw FeedError(FeedError::Kind::MalformedXml,
                        QStringLiteral("no element found (line 1, column 1)"));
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
