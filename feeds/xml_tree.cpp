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
#include <unordered_set>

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
    // NOTE: once the document type names an external subset or the internal
    // subset uses a parameter entity, expat no longer treats a reference to
    // an undeclared entity as malformed (a validating reader might find it
    // declared in what was not read). In content it reports such a
    // reference as skipped; in an attribute value or a default it drops it
    // without a word. Then the references are checked here: against the
    // general entities expat declared, in each entity's replacement text
    // and in the raw text of start tags and attribute-list declarations.
    bool undeclared_unchecked = false;
    std::unordered_set<std::string> general_entities;
    std::string_view input;  // the whole document, as expat reads it
    qsizetype error_at = -1; // the byte of input the error is at, if not expat's position
    std::vector<std::pair<std::string, std::string>> entity_values; // name, replacement text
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
    void stop_at(const QString &why, const char *where)
    {
        if (error.isEmpty())
            error_at = where - input.data();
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
        if (separator == std::string_view::npos)
            parts->names.push_back({QString(), decode(key)});
        else
            parts->names.push_back(
                {decode(key.substr(0, separator)), decode(key.substr(separator + 1))});
        name_ids.emplace(key, id);
        return id;
    }
};

bool is_predefined_entity(std::string_view name)
{
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// The first general entity referenced in text (replacement text or the raw
// text of one piece of markup) that is neither predefined nor declared, or
// empty. Character references are no entities, and comments, CDATA sections
// and processing instructions hold no references.
std::string_view undeclared_reference(const Builder &b, std::string_view text)
{
    bool in_tag = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_tag && !quote) {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                in_tag = false;
            continue;
        }
        if (quote && c == quote) {
            quote = 0;
            continue;
        }
        if (!in_tag && c == '<') {
            in_tag = true;
            for (const auto &[open, close] :
                 {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                  {"<![CDATA[", "]]>"},
                  {"<?", "?>"}}) {
                if (text.substr(i, open.size()) == open) {
                    const size_t end = text.find(close, i + open.size());
                    i = end == std::string_view::npos ? text.size() : end + close.size() - 1;
                    in_tag = false;
                    break;
                }
            }
            continue;
        }
        if (c != '&' || (i + 1 < text.size() && text[i + 1] == '#'))
            continue;
        const size_t end = text.find(';', i + 1);
        if (end == std::string_view::npos)
            break;
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (!is_predefined_entity(name) && !b.general_entities.count(std::string(name)))
            return name;
        i = end;
    }
    return {};
}

// Checks raw text of the document for references expat would drop.
void check_raw_references(Builder *b, std::string_view raw)
{
    const std::string_view name = undeclared_reference(*b, raw);
    if (!name.empty())
        b->stop_at(QStringLiteral("Entity '%1' not declared.").arg(b->decode(name)),
                   name.data() - 1);
}

// Line and column (from 1, in characters) of a byte of UTF-8 text, counted
// as expat counts them: CR LF, CR and LF each end a line.
std::pair<qsizetype, qsizetype> position_of(std::string_view text, qsizetype at)
{
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype i = 0; i < at; ++i) {
        const auto c = uchar(text[size_t(i)]);
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < at && text[size_t(i + 1)] == '\n')
                ++i;
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// The raw text of the event expat is reporting, from the document's own
// bytes; empty inside an entity's replacement text, which has none there
// (entity texts are checked as a whole when the document type ends).
std::string_view raw_event(const Builder &b)
{
    const XML_Index at = XML_GetCurrentByteIndex(b.parser);
    const int count = XML_GetCurrentByteCount(b.parser);
    if (at < 0 || count <= 0 || size_t(at) + size_t(count) > b.input.size())
        return {};
    return b.input.substr(size_t(at), size_t(count));
}

void XMLCALL on_start(void *user, const XML_Char *name, const XML_Char **attributes)
{
    auto *b = static_cast<Builder *>(user);
    if (b->undeclared_unchecked) {
        check_raw_references(b, raw_event(*b));
        if (!b->error.isEmpty())
            return;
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
    if (chars.size() > MAX_TEXT_LENGTH) {
        b->target_len = nullptr;
        b->stop(
            QStringLiteral("Document text, with its entities expanded, longer than %1 characters.")
                .arg(MAX_TEXT_LENGTH));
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
        b->undeclared_unchecked = true;
        return;
    }
    const QString why = QStringLiteral("Entity '%1' not declared.").arg(b->decode(name));
    // At the reference itself where it stands in the document's own text.
    const XML_Index at = XML_GetCurrentByteIndex(b->parser);
    if (at >= 0 && size_t(at) < b->input.size() && b->input[size_t(at)] == '&')
        b->stop_at(why, b->input.data() + at);
    else
        b->stop(why);
}

void XMLCALL on_start_doctype(void *user, const XML_Char *, const XML_Char *sysid, const XML_Char *,
                              int)
{
    if (sysid)
        static_cast<Builder *>(user)->undeclared_unchecked = true;
}

void XMLCALL on_entity_declaration(void *user, const XML_Char *name, int is_parameter_entity,
                                   const XML_Char *value, int value_length, const XML_Char *,
                                   const XML_Char *, const XML_Char *, const XML_Char *)
{
    auto *b = static_cast<Builder *>(user);
    if (is_parameter_entity)
        b->undeclared_unchecked = true;
    else
        b->general_entities.insert(name);
    if (value)
        b->entity_values.emplace_back(name, std::string(value, size_t(value_length)));
}

void XMLCALL on_attlist_declaration(void *user, const XML_Char *, const XML_Char *,
                                    const XML_Char *, const XML_Char *dflt, int)
{
    auto *b = static_cast<Builder *>(user);
    if (!b->undeclared_unchecked || !dflt)
        return;
    // NOTE: expat reports a default value with no byte count, at the index
    // of its opening quote when it stands in the document itself (one in a
    // parameter entity's text was checked with that text).
    const XML_Index at = XML_GetCurrentByteIndex(b->parser);
    if (at < 0 || size_t(at) >= b->input.size())
        return;
    const char quote = b->input[size_t(at)];
    if (quote != '"' && quote != '\'')
        return;
    const size_t end = b->input.find(quote, size_t(at) + 1);
    if (end != std::string_view::npos)
        check_raw_references(b, b->input.substr(size_t(at), end - size_t(at) + 1));
}

// Every reference in an entity's replacement text (parameter entities
// included) names a declared entity; expat checks a reference in the
// document's own text as it expands it.
void XMLCALL on_end_doctype(void *user)
{
    auto *b = static_cast<Builder *>(user);
    if (!b->undeclared_unchecked)
        return;
    for (const auto &[entity, value] : b->entity_values) {
        const std::string_view name = undeclared_reference(*b, value);
        if (!name.empty()) {
            b->stop(QStringLiteral("Entity '%1' not declared (in the text of entity '%2').")
                        .arg(b->decode(name), b->decode(entity)));
            return;
        }
    }
    b->entity_values.clear();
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
    // NOTE: the text goes to the parser as UTF-8, which overrides whatever
    // encoding the XML declaration names: the caller has decoded the bytes.
    // expat would skip a byte-order mark here too, one more than the
    // encoding's and the text's own.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        throw FeedError(
            FeedError::Kind::MalformedXml,
            QStringLiteral(
                "Byte-order mark where the document must begin: a body may begin with one in its "
                "encoding and one more character U+FEFF, no more (line 1, column 1)"));
    Document doc;
    Parts parts{doc._elements, doc._names, doc._attributes, doc._chars};
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS("UTF-8", NS_SEPARATOR), &XML_ParserFree);
    if (!parser)
        throw FeedError(FeedError::Kind::Other, QStringLiteral("Out of memory."));
    Builder builder;
    builder.parser = parser.get();
    builder.parts = &parts;
    builder.keep = keep;
    builder.input = std::string_view(utf8.data(), size_t(utf8.size()));
    XML_SetUserData(parser.get(), &builder);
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
        const XML_Error code = XML_GetErrorCode(parser.get());
        const QString what =
            !builder.error.isEmpty() ? builder.error
            : code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH
                ? QStringLiteral("Entity references expand the document more than %1 times.")
                      .arg(double(MAX_ENTITY_AMPLIFICATION))
                : QString::fromUtf8(XML_ErrorString(code));
        const auto [line, column] =
            builder.error_at >= 0
                ? position_of(builder.input, builder.error_at)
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
