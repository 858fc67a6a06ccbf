// SPDX-License-Identifier: MIT
#include "feeds/xml_tree.h"

#include "feeds/feed_error.h"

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
#include <unordered_set>

namespace swellguard::xml {

namespace {

// Expat gives a namespaced name as URI, this separator, local name, and
// where the name was written with a prefix, the separator and the prefix.
constexpr char NS_SEPARATOR = '\x01';

// A fault found by a handler that does not stop the parser at once: its
// message and the byte of the document it is at.
struct Fault {
    QString why;
    qsizetype at = -1;
};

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
    // without a word. Then the references that reach the document are
    // checked here against the general entities expat declared: those in
    // the raw text of each start tag, in the replacement text of each entity
    // a start tag's attribute or the content references (all of it reaches
    // the document), and in each attribute default where it is applied. A
    // reference in an entity never referenced, or in a default never
    // applied, reaches nothing and is no fault.
    bool undeclared_unchecked = false;
    std::unordered_set<std::string> general_entities;
    std::unordered_map<std::string, std::string> general_texts;   // internal ones: replacement text
    std::unordered_map<std::string, std::string> parameter_texts; // the same
    // Entities whose text, and the texts of all it references, name only
    // declared entities; declarations are only ever added, so this holds.
    std::unordered_set<std::string> clean_entities;
    // Attribute-list declarations seen, "element NUL attribute": the first
    // declaration of an attribute is the one that counts.
    std::unordered_set<std::string> declared_attributes;
    // By element name as written (with its prefix): the attributes whose
    // default holds an undeclared reference, and the fault once applied.
    std::unordered_map<std::string, std::vector<std::pair<std::string, Fault>>> faulty_defaults;
    // Defaults declared in a parameter entity's replacement text, whose raw
    // text the handler does not see: element, attribute, the outermost
    // parameter entity and the byte of its reference. Checked as the
    // document type ends.
    struct PendingDefault {
        std::string element;
        std::string attribute;
        std::string parameter_entity;
        qsizetype at;
    };
    std::vector<PendingDefault> defaults_in_parameter_entities;
    std::string_view input;   // the whole document, as expat reads it
    qsizetype text_limit = 0; // the character data kept at most, in UTF-16 units
    qsizetype error_at = -1;  // the byte of input the error is at, if not expat's position
    QString error;            // set by a handler that stopped the parser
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

bool is_predefined_entity(std::string_view name)
{
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// Calls visit(name, offset of its '&') for each general entity referenced
// in text (replacement text or the raw text of one piece of markup), in
// order, while visit returns true. Character references are no entities,
// and comments, CDATA sections and processing instructions hold no
// references.
template <typename Visit> void for_each_reference(std::string_view text, Visit visit)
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
        if (!visit(text.substr(i + 1, end - i - 1), i))
            return;
        i = end;
    }
}

// An undeclared entity, and the entity in whose replacement text it is
// referenced (empty: in the text looked at itself).
struct Undeclared {
    std::string name;
    std::string in_entity;
    size_t at = 0; // in the text looked at: the reference that leads to it
};

// The first undeclared entity that the replacement text of a declared
// entity reaches, through the entities it references in turn, if any. An
// external entity has no text here: it is never loaded, and refused where
// it is referenced. Without recursion: a chain of entities may be long.
std::optional<Undeclared> undeclared_in_entity(Builder &b, const std::string &entity)
{
    if (b.clean_entities.count(entity))
        return std::nullopt;
    std::vector<std::string> stack{entity};
    std::unordered_set<std::string> seen{entity};
    std::vector<std::string> visited;
    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        const auto text = b.general_texts.find(current);
        if (text == b.general_texts.end())
            continue;
        std::optional<std::string> undeclared;
        for_each_reference(text->second, [&](std::string_view name, size_t) {
            if (is_predefined_entity(name))
                return true;
            std::string key(name);
            if (!b.general_entities.count(key)) {
                undeclared = std::move(key);
                return false;
            }
            if (!b.clean_entities.count(key) && seen.insert(key).second)
                stack.push_back(std::move(key));
            return true;
        });
        if (undeclared)
            return Undeclared{std::move(*undeclared), current, 0};
        visited.push_back(current);
    }
    for (std::string &name : visited)
        b.clean_entities.insert(std::move(name));
    return std::nullopt;
}

// The first undeclared entity that text reaches: referenced in it, or in
// the replacement text of an entity it references.
std::optional<Undeclared> first_undeclared(Builder &b, std::string_view text)
{
    std::optional<Undeclared> found;
    for_each_reference(text, [&](std::string_view name, size_t at) {
        if (is_predefined_entity(name))
            return true;
        const std::string key(name);
        if (!b.general_entities.count(key))
            found = Undeclared{key, {}, at};
        else if ((found = undeclared_in_entity(b, key)))
            found->at = at;
        return !found;
    });
    return found;
}

QString undeclared_message(Builder &b, const Undeclared &u)
{
    if (u.in_entity.empty())
        return QStringLiteral("Entity '%1' not declared.").arg(b.decode(u.name));
    return QStringLiteral("Entity '%1' not declared (in the text of entity '%2').")
        .arg(b.decode(u.name), b.decode(u.in_entity));
}

// The first undeclared entity referenced in an attribute-list declaration
// in a parameter entity's replacement text, or in that of a parameter
// entity it references in turn.
std::optional<Undeclared> undeclared_in_attribute_lists(Builder &b, const std::string &entity)
{
    std::vector<std::string> stack{entity};
    std::unordered_set<std::string> seen{entity};
    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        const auto found = b.parameter_texts.find(current);
        if (found == b.parameter_texts.end())
            continue;
        const std::string_view text = found->second;
        for (size_t i = 0; i < text.size();) {
            const auto skip_past = [&](std::string_view close) {
                const size_t end = text.find(close, i);
                i = end == std::string_view::npos ? text.size() : end + close.size();
            };
            if (text.substr(i, 4) == "<!--") {
                skip_past("-->");
            } else if (text.substr(i, 2) == "<?") {
                skip_past("?>");
            } else if (text.substr(i, 2) == "<!") {
                size_t end = i + 2;
                for (char quote = 0; end < text.size() && (quote || text[end] != '>'); ++end) {
                    if (quote ? text[end] == quote : text[end] == '"' || text[end] == '\'')
                        quote = quote ? 0 : text[end];
                }
                const std::string_view declaration = text.substr(i, end + 1 - i);
                if (declaration.substr(0, 9) == "<!ATTLIST") {
                    if (auto u = first_undeclared(b, declaration)) {
                        if (u->in_entity.empty())
                            u->in_entity = current;
                        return u;
                    }
                }
                i = end + 1;
            } else if (text[i] == '%') {
                const size_t end = text.find(';', i);
                if (end == std::string_view::npos)
                    break;
                std::string name(text.substr(i + 1, end - i - 1));
                if (seen.insert(name).second)
                    stack.push_back(std::move(name));
                i = end + 1;
            } else {
                ++i;
            }
        }
    }
    return std::nullopt;
}

// A name as expat gives it with its prefix, as it was written.
std::string written_name(std::string_view expat_name)
{
    const size_t separator = expat_name.find(NS_SEPARATOR);
    if (separator == std::string_view::npos)
        return std::string(expat_name);
    const std::string_view rest = expat_name.substr(separator + 1);
    const size_t prefix = rest.find(NS_SEPARATOR);
    if (prefix == std::string_view::npos)
        return std::string(rest);
    return std::string(rest.substr(prefix + 1)) + ':' + std::string(rest.substr(0, prefix));
}

bool is_name_end(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=' || c == '/' || c == '>';
}

// Whether the raw text of a start tag writes an attribute of this name.
bool tag_writes_attribute(std::string_view tag, std::string_view attribute)
{
    size_t i = 1;
    while (i < tag.size() && !is_name_end(tag[i]))
        ++i;
    while (i < tag.size()) {
        while (i < tag.size() && is_name_end(tag[i]) && tag[i] != '=')
            ++i;
        const size_t begin = i;
        while (i < tag.size() && !is_name_end(tag[i]))
            ++i;
        if (i > begin && tag.substr(begin, i - begin) == attribute)
            return true;
        const size_t open = tag.find_first_of("\"'", i);
        if (open == std::string_view::npos)
            return false;
        const size_t close = tag.find(tag[open], open + 1);
        if (close == std::string_view::npos)
            return false;
        i = close + 1;
    }
    return false;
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
// bytes. Inside an entity's replacement text it is the reference, in the
// document, to the outermost entity being expanded.
std::string_view raw_event(const Builder &b)
{
    const XML_Index at = XML_GetCurrentByteIndex(b.parser);
    const int count = XML_GetCurrentByteCount(b.parser);
    if (at < 0 || count <= 0 || size_t(at) + size_t(count) > b.input.size())
        return {};
    return b.input.substr(size_t(at), size_t(count));
}

// The references of a start tag, where expat does not check them (see
// Builder): in its raw text, in the text of the entity it stands in, and in
// the defaults applied to it.
void check_start_tag(Builder *b, const XML_Char *name, const XML_Char **attributes)
{
    const std::string_view raw = raw_event(*b);
    const bool in_entity = raw.size() > 2 && raw.front() == '&';
    if (in_entity) {
        // All of the entity's text reaches the document.
        const std::string entity(raw.substr(1, raw.size() - 2));
        if (const auto u = undeclared_in_entity(*b, entity))
            return b->stop_at(undeclared_message(*b, *u), raw.data());
    } else if (const auto u = first_undeclared(*b, raw)) {
        return b->stop_at(undeclared_message(*b, *u), raw.data() + u->at);
    }
    if (b->faulty_defaults.empty())
        return;
    const auto faults = b->faulty_defaults.find(written_name(name));
    if (faults == b->faulty_defaults.end())
        return;
    const int specified = XML_GetSpecifiedAttributeCount(b->parser);
    for (const auto &[attribute, fault] : faults->second) {
        bool applied = false;
        if (attribute == "xmlns" || attribute.compare(0, 6, "xmlns:") == 0) {
            // A namespace declaration is no attribute expat reports; in an
            // entity's text, where its tag cannot be seen, it counts as
            // applied.
            applied = in_entity || !tag_writes_attribute(raw, attribute);
        } else {
            for (int i = specified; attributes[i] && !applied; i += 2)
                applied = written_name(attributes[i]) == attribute;
        }
        if (applied) {
            if (b->error.isEmpty())
                b->error_at = fault.at;
            return b->stop(fault.why);
        }
    }
}

void XMLCALL on_start(void *user, const XML_Char *name, const XML_Char **attributes)
{
    auto *b = static_cast<Builder *>(user);
    if (b->undeclared_unchecked) {
        check_start_tag(b, name, attributes);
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
        (is_parameter_entity ? b->parameter_texts : b->general_texts)
            .emplace(name, std::string(value, size_t(value_length)));
}

void XMLCALL on_attlist_declaration(void *user, const XML_Char *element, const XML_Char *attribute,
                                    const XML_Char *, const XML_Char *dflt, int)
{
    auto *b = static_cast<Builder *>(user);
    // Only the first declaration of an attribute counts (XML 1.0, 3.3).
    std::string key = std::string(element) + '\0' + attribute;
    if (!b->declared_attributes.insert(std::move(key)).second)
        return;
    if (!b->undeclared_unchecked || !dflt)
        return;
    // NOTE: expat reports a default value with no byte count, at the index
    // of its opening quote when it stands in the document itself, and at
    // the reference to the outermost parameter entity being expanded when
    // it stands in one's replacement text.
    const XML_Index at = XML_GetCurrentByteIndex(b->parser);
    if (at < 0 || size_t(at) >= b->input.size())
        return;
    const char quote = b->input[size_t(at)];
    if (quote == '%') {
        const std::string_view raw = raw_event(*b);
        if (raw.size() > 2)
            b->defaults_in_parameter_entities.push_back(
                {element, attribute, std::string(raw.substr(1, raw.size() - 2)), qsizetype(at)});
        return;
    }
    if (quote != '"' && quote != '\'')
        return;
    const size_t end = b->input.find(quote, size_t(at) + 1);
    if (end == std::string_view::npos)
        return;
    // Checked against what is declared so far: expat expands the default
    // here, and leaves out what it does not know.
    const std::string_view literal = b->input.substr(size_t(at), end - size_t(at) + 1);
    if (const auto u = first_undeclared(*b, literal))
        b->faulty_defaults[element].emplace_back(
            attribute, Fault{undeclared_message(*b, *u),
                             qsizetype(literal.data() - b->input.data() + qsizetype(u->at))});
}

// The defaults declared in parameter entities: one whose entity has an
// attribute-list declaration with an undeclared reference is taken as
// faulty (its own raw text cannot be told apart there).
void XMLCALL on_end_doctype(void *user)
{
    auto *b = static_cast<Builder *>(user);
    std::unordered_map<std::string, std::optional<Undeclared>> verdicts;
    for (const Builder::PendingDefault &d : b->defaults_in_parameter_entities) {
        auto verdict = verdicts.find(d.parameter_entity);
        if (verdict == verdicts.end())
            verdict = verdicts
                          .emplace(d.parameter_entity,
                                   undeclared_in_attribute_lists(*b, d.parameter_entity))
                          .first;
        if (verdict->second)
            b->faulty_defaults[d.element].emplace_back(
                d.attribute, Fault{undeclared_message(*b, *verdict->second), d.at});
    }
    b->defaults_in_parameter_entities.clear();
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

// How many UTF-16 units well-formed UTF-8 text takes.
qsizetype utf16_length(std::string_view utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto u = uchar(c);
        units += (u & 0xC0) != 0x80;
        units += u >= 0xF0;
    }
    return units;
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
    builder.text_limit = utf16_length(builder.input) + MAX_ADDED_TEXT_LENGTH;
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
