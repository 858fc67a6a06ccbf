// SPDX-License-Identifier: MIT
#pragma once
// The references to undeclared entities that expat lets through. Once the
// document type names an external subset or the internal subset references
// a parameter entity, expat no longer treats a reference to an undeclared
// entity as malformed (a validating reader might find it declared in what
// was not read). In content it reports such a reference as skipped, and the
// tree builder refuses it there; in an attribute value or a default it drops
// it without a word. This class finds those: a reference written in a start
// tag (in the document, or in the text of an entity the content references)
// or in an attribute default where it is applied, that names no entity
// declared. It looks at the references written there; what an internal
// entity's text brings into an attribute value is read as expat reads it
// (an undeclared reference there is left out). A reference in an entity
// never referenced, or in a default never applied, reaches nothing and is no
// fault.
//
// It reads the raw text of the markup, in UTF-8, and it is fed the parser's
// declaration events in order.
#include "document_bytes.h"

#include <QString>

#include <expat.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace swellguard::xml {

// Expat gives a namespaced name as URI, this separator, local name, and
// where the name was written with a prefix, the separator and the prefix.
inline constexpr char NS_SEPARATOR = '\x01';

class UndeclaredEntities {
public:
    // A reference found, and the byte of the document's UTF-8 text it is at
    // (-1: where expat is).
    struct Fault {
        QString why;
        qsizetype at = -1;
    };

    explicit UndeclaredEntities(DocumentBytes &document) : _document(document) {}

    // Whether expat has stopped checking references itself, so that start
    // tags need check_start_tag.
    bool active() const { return _active; }

    void on_start_doctype(bool names_external_subset);
    void on_skipped_parameter_entity() { _active = true; }
    void on_entity_declaration(const XML_Char *name, bool is_parameter, const XML_Char *value,
                               int value_length);
    void on_attlist_declaration(XML_Parser parser, const XML_Char *element,
                                const XML_Char *attribute, const XML_Char *dflt);
    void on_end_doctype();

    // The first undeclared entity a start tag brings into the document.
    std::optional<Fault> check_start_tag(XML_Parser parser, const XML_Char *name,
                                         const XML_Char **attributes);

private:
    struct Undeclared;
    std::optional<Undeclared> undeclared_in_entity(const std::string &entity);
    std::optional<Undeclared> first_undeclared(std::string_view text) const;
    std::optional<Undeclared> undeclared_in_attribute_lists(const std::string &entity) const;
    std::string_view raw_event(XML_Parser parser);

    DocumentBytes &_document;
    bool _active = false;
    std::unordered_set<std::string> _general_entities;
    std::unordered_map<std::string, std::string> _general_texts; // internal ones: replacement text
    std::unordered_map<std::string, std::string> _parameter_texts; // the same
    // Entities whose text, and the texts of all it references in content,
    // reach no undeclared entity; declarations are only ever added, so this
    // holds.
    std::unordered_set<std::string> _clean_entities;
    // Attribute-list declarations seen, "element NUL attribute": the first
    // declaration of an attribute is the one that counts.
    std::unordered_set<std::string> _declared_attributes;
    // By element name as written (with its prefix): the attributes whose
    // default holds an undeclared reference, and the fault once applied.
    std::unordered_map<std::string, std::vector<std::pair<std::string, Fault>>> _faulty_defaults;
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
    std::vector<PendingDefault> _defaults_in_parameter_entities;
};

} // namespace swellguard::xml
