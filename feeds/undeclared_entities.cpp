// SPDX-License-Identifier: MIT
#include "undeclared_entities.h"

#include <QStringDecoder>

namespace swellguard::xml {

namespace {

bool is_predefined_entity(std::string_view name)
{
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// Calls visit(name, offset of its '&', whether it is inside a tag) for each
// general entity referenced in text (replacement text or the raw text of one
// piece of markup), in order, while visit returns true. Character
// references are no entities, and comments, CDATA sections and processing
// instructions hold no references.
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
        if (!visit(text.substr(i + 1, end - i - 1), i, in_tag))
            return;
        i = end;
    }
}

// Text from expat, a leading U+FEFF kept (QString::fromUtf8 drops it).
QString decoded(std::string_view utf8_text)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(utf8_text.data(), qsizetype(utf8_text.size())));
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

} // namespace

// An undeclared entity, and the entity in whose replacement text it is
// referenced (empty: in the text looked at itself).
struct UndeclaredEntities::Undeclared {
    std::string name;
    std::string in_entity;
    size_t at = 0; // in the text looked at: the reference that leads to it

    QString message() const
    {
        if (in_entity.empty())
            return QStringLiteral("Entity '%1' not declared.").arg(decoded(name));
        return QStringLiteral("Entity '%1' not declared (in the text of entity '%2').")
            .arg(decoded(name), decoded(in_entity));
    }
};

// The first undeclared entity that the replacement text of a declared
// entity, referenced in content, brings into the document: referenced in its
// content or written in one of its start tags, or the same in the text of an
// entity its content references in turn. An external entity has no text
// here: it is never loaded, and refused where it is referenced. Without
// recursion: a chain of entities may be long.
std::optional<UndeclaredEntities::Undeclared>
UndeclaredEntities::undeclared_in_entity(const std::string &entity)
{
    if (_clean_entities.count(entity))
        return std::nullopt;
    std::vector<std::string> stack{entity};
    std::unordered_set<std::string> seen{entity};
    std::vector<std::string> visited;
    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        const auto text = _general_texts.find(current);
        if (text == _general_texts.end())
            continue;
        std::optional<std::string> undeclared;
        for_each_reference(text->second, [&](std::string_view name, size_t, bool in_tag) {
            if (is_predefined_entity(name))
                return true;
            std::string key(name);
            if (!_general_entities.count(key)) {
                undeclared = std::move(key);
                return false;
            }
            // In a tag, the entity's text goes into an attribute value.
            if (!in_tag && !_clean_entities.count(key) && seen.insert(key).second)
                stack.push_back(std::move(key));
            return true;
        });
        if (undeclared)
            return Undeclared{std::move(*undeclared), current, 0};
        visited.push_back(current);
    }
    for (std::string &name : visited)
        _clean_entities.insert(std::move(name));
    return std::nullopt;
}

// The first undeclared entity referenced in text: the raw text of a start
// tag, a default value or an attribute-list declaration.
std::optional<UndeclaredEntities::Undeclared>
UndeclaredEntities::first_undeclared(std::string_view text) const
{
    std::optional<Undeclared> found;
    for_each_reference(text, [&](std::string_view name, size_t at, bool) {
        if (!is_predefined_entity(name) && !_general_entities.count(std::string(name)))
            found = Undeclared{std::string(name), {}, at};
        return !found;
    });
    return found;
}

// The first undeclared entity referenced in an attribute-list declaration
// in a parameter entity's replacement text, or in that of a parameter
// entity it references in turn.
std::optional<UndeclaredEntities::Undeclared>
UndeclaredEntities::undeclared_in_attribute_lists(const std::string &entity) const
{
    std::vector<std::string> stack{entity};
    std::unordered_set<std::string> seen{entity};
    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        const auto found = _parameter_texts.find(current);
        if (found == _parameter_texts.end())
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
                    if (auto u = first_undeclared(declaration)) {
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

// The raw text of the event expat is reporting, from the document's own
// text. Inside an entity's replacement text it is the reference, in the
// document, to the outermost entity being expanded.
std::string_view UndeclaredEntities::raw_event(XML_Parser parser)
{
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    const int count = XML_GetCurrentByteCount(parser);
    if (at < 0 || count <= 0 || at + count > _document.bytes().size())
        return {};
    const qsizetype begin = _document.utf8_offset(at);
    return _document.utf8().substr(size_t(begin),
                                   size_t(_document.utf8_offset(at + count) - begin));
}

void UndeclaredEntities::on_start_doctype(bool names_external_subset)
{
    if (names_external_subset)
        _active = true;
}

void UndeclaredEntities::on_entity_declaration(const XML_Char *name, bool is_parameter,
                                               const XML_Char *value, int value_length)
{
    if (is_parameter)
        _active = true;
    else
        _general_entities.insert(name);
    if (value)
        (is_parameter ? _parameter_texts : _general_texts)
            .emplace(name, std::string(value, size_t(value_length)));
}

void UndeclaredEntities::on_attlist_declaration(XML_Parser parser, const XML_Char *element,
                                                const XML_Char *attribute, const XML_Char *dflt)
{
    // Only the first declaration of an attribute counts (XML 1.0, 3.3).
    std::string key = std::string(element) + '\0' + attribute;
    if (!_declared_attributes.insert(std::move(key)).second)
        return;
    if (!_active || !dflt)
        return;
    // NOTE: expat reports a default value with no byte count, at the index
    // of its opening quote when it stands in the document itself, and at
    // the reference to the outermost parameter entity being expanded when
    // it stands in one's replacement text.
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    if (index < 0 || index >= _document.bytes().size())
        return;
    const std::string_view input = _document.utf8();
    const qsizetype at = _document.utf8_offset(index);
    const char quote = input[size_t(at)];
    if (quote == '%') {
        const std::string_view raw = raw_event(parser);
        if (raw.size() > 2)
            _defaults_in_parameter_entities.push_back(
                {element, attribute, std::string(raw.substr(1, raw.size() - 2)), qsizetype(at)});
        return;
    }
    if (quote != '"' && quote != '\'')
        return;
    const size_t end = input.find(quote, size_t(at) + 1);
    if (end == std::string_view::npos)
        return;
    // Checked against what is declared so far: expat expands the default
    // here, and leaves out what it does not know.
    const std::string_view literal = input.substr(size_t(at), end - size_t(at) + 1);
    if (const auto u = first_undeclared(literal))
        _faulty_defaults[element].emplace_back(
            attribute,
            Fault{u->message(), qsizetype(literal.data() - input.data() + qsizetype(u->at))});
}

// The defaults declared in parameter entities: one whose entity has an
// attribute-list declaration with an undeclared reference is taken as
// faulty (its own raw text cannot be told apart there).
void UndeclaredEntities::on_end_doctype()
{
    std::unordered_map<std::string, std::optional<Undeclared>> verdicts;
    for (const PendingDefault &d : _defaults_in_parameter_entities) {
        auto verdict = verdicts.find(d.parameter_entity);
        if (verdict == verdicts.end())
            verdict =
                verdicts
                    .emplace(d.parameter_entity, undeclared_in_attribute_lists(d.parameter_entity))
                    .first;
        if (verdict->second)
            _faulty_defaults[d.element].emplace_back(d.attribute,
                                                     Fault{verdict->second->message(), d.at});
    }
    _defaults_in_parameter_entities.clear();
}

std::optional<UndeclaredEntities::Fault>
UndeclaredEntities::check_start_tag(XML_Parser parser, const XML_Char *name,
                                    const XML_Char **attributes)
{
    const std::string_view raw = raw_event(parser);
    const bool in_entity = raw.size() > 2 && raw.front() == '&';
    if (in_entity) {
        const std::string entity(raw.substr(1, raw.size() - 2));
        if (const auto u = undeclared_in_entity(entity))
            return Fault{u->message(), raw.data() - _document.utf8().data()};
    } else if (const auto u = first_undeclared(raw)) {
        return Fault{u->message(), raw.data() - _document.utf8().data() + qsizetype(u->at)};
    }
    if (_faulty_defaults.empty())
        return std::nullopt;
    const auto faults = _faulty_defaults.find(written_name(name));
    if (faults == _faulty_defaults.end())
        return std::nullopt;
    const int specified = XML_GetSpecifiedAttributeCount(parser);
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
        if (applied)
            return fault;
    }
    return std::nullopt;
}

} // namespace swellguard::xml
