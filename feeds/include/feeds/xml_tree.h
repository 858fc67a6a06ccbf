// SPDX-License-Identifier: MIT
#pragma once
// A compact, read-only XML element tree with leading-text and tail semantics,
// built from expat's events without recursion. Elements live in one flat
// array and their character data in one shared buffer, so building, walking
// and freeing a document nested a million levels deep costs no stack and
// memory proportional to the (entity-expanded) input.
//
// Comments and processing instructions are not part of the tree: the text on
// both sides of one is joined. Entities declared in the internal subset,
// parameter entities included, are expanded by the parser within the bounds
// below; a reference to any other entity, in content or written in an
// attribute, is malformed, and nothing external (DTD, SYSTEM entity) is ever
// loaded. (After an external DTD or a parameter entity, a reference that an
// entity's text brings into an attribute value is left out, as expat leaves
// it.) Only
// references that reach the document count: one in the text of an entity
// that is never referenced, or in an attribute default that is never applied,
// is no fault (without an external subset or a parameter entity, XML 1.0
// makes every reference in a default name a declared entity, applied or
// not). A leading U+FEFF in text, attribute values and names is kept.
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace swellguard::xml {

// What one document may expand to, each a failure beyond it. Real bulletins
// are a few KB and use entities, if at all, for single characters.
// Entity references may make the document at most this many times larger
// than its own text, counted once expansion reaches the threshold (bytes).
inline constexpr float MAX_ENTITY_AMPLIFICATION = 10.0f;
inline constexpr unsigned long long ENTITY_AMPLIFICATION_THRESHOLD = 1024 * 1024;
// What entity references may add to the character data kept in the tree, in
// UTF-16 units: the text kept is at most the document's own characters plus
// this (what the largest body the poller accepts, 2 MiB, holds at most when
// written out in full). A document of any size without entities is never
// refused for its length.
inline constexpr qsizetype MAX_ADDED_TEXT_LENGTH = 2 * 1024 * 1024;

class Document {
public:
    static constexpr int none = -1;

    // Which elements a document keeps, decided as each one starts: given the
    // role its parent was kept in (NO_PARENT for the document element) and
    // the element's namespace and local name, the element's own role (zero
    // or more), or SKIP. A skipped element, its attributes, everything
    // inside it and the text after it are left out of the tree, though the
    // whole document is still checked; the leading text of the element it
    // is in still ends where it begins. Without a rule every element is kept.
    using KeepRule = int (*)(int parent_role, QStringView ns, QStringView local);
    static constexpr int SKIP = -1;
    static constexpr int NO_PARENT = -2;

    // Parses already-decoded text; throws FeedError with the parser's message
    // (and position) when the text is not well-formed XML 1.0, holds an
    // unpaired surrogate or goes past a bound above.
    static Document parse(QStringView text, KeepRule keep = nullptr);
    // The same for text given as well-formed UTF-8 (as is: a byte-order mark
    // here is malformed).
    static Document parse_utf8(QByteArrayView utf8, KeepRule keep = nullptr);
    // The encodings the parser reads itself.
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Latin1, UsAscii };
    // The same for bytes well-formed in one of them (as is: a byte-order
    // mark here is malformed), whatever the XML declaration names.
    static Document parse_encoded(QByteArrayView bytes, Encoding encoding, KeepRule keep = nullptr);

    int root() const { return 0; }
    int first_child(int element) const { return _elements[element].first_child; }
    int next_sibling(int element) const { return _elements[element].next_sibling; }

    QStringView namespace_uri(int element) const { return _names[_elements[element].name].ns; }
    QStringView local_name(int element) const { return _names[_elements[element].name].local; }

    // Character data between the start tag and the first child (or end tag).
    QStringView text(int element) const;
    // Character data after the end tag, up to the next sibling or parent's end.
    QStringView tail(int element) const;

    // An attribute written without a namespace prefix, by its plain name.
    std::optional<QStringView> attribute(int element, QStringView name) const;

    // First direct child with this namespace and local name, or none.
    int find_child(int element, QStringView ns, QStringView local) const;
    // All direct children with this namespace and local name, in order.
    std::vector<int> find_children(int element, QStringView ns, QStringView local) const;

    // How a document is stored; public for the parser's event handlers,
    // which fill it through Parts.
    struct Element {
        int parent = none;
        int first_child = none;
        int last_child = none;
        int next_sibling = none;
        int name = 0;
        int role = 0; // what the keep rule made of it
        int attr_begin = 0;
        int attr_count = 0;
        qsizetype text_begin = 0;
        qsizetype text_length = 0;
        qsizetype tail_begin = 0;
        qsizetype tail_length = 0;
    };
    struct Name {
        QString ns;
        QString local;
    };
    struct Attribute {
        QString name;
        QString value;
    };

    struct Parts {
        std::vector<Element> &elements;
        std::vector<Name> &names;
        std::vector<Attribute> &attributes;
        QString &chars;
    };

private:
    std::vector<Element> _elements;
    std::vector<Name> _names;
    std::vector<Attribute> _attributes;
    QString _chars;
};

} // namespace swellguard::xml
