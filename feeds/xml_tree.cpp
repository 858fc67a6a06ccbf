// SPDX-License-Identifier: MIT
#include "feeds/xml_tree.h"

#include "feeds/bulletin.h"

#include <QHash>
#include <QXmlStreamReader>

#include <limits>

namespace swellguard::xml {

namespace {

[[noreturn]] void fail(const QXmlStreamReader &reader, const QString &what)
{
    throw FeedError(QStringLiteral("%1 (line %2, column %3)")
                        .arg(what)
                        .arg(reader.lineNumber())
                        .arg(reader.columnNumber()));
}

} // namespace

Document Document::parse(QStringView text)
{
    // A byte-order mark at the very start is not part of the document.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);

    Document doc;
    QHash<QString, int> name_ids;
    auto intern = [&](QStringView ns, QStringView local) {
        QString key = ns + QChar(u'\0') + local;
        auto it = name_ids.constFind(key);
        if (it != name_ids.cend())
            return *it;
        const int id = int(doc._names.size());
        doc._names.push_back({ns.toString(), local.toString()});
        name_ids.insert(key, id);
        return id;
    };

    // NOTE: fed as text, the reader ignores the encoding named in the XML
    // declaration: the caller has already decoded the bytes.
    QXmlStreamReader reader(text.toString());
    int current = none;              // the open element
    qsizetype *target_len = nullptr; // where character data goes now
    bool seen_root = false;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (doc._elements.size() >= size_t(std::numeric_limits<int>::max() - 1))
                fail(reader, QStringLiteral("Document has too many elements."));
            const int id = int(doc._elements.size());
            Element el;
            el.parent = current;
            el.name = intern(reader.namespaceUri(), reader.name());
            el.attr_begin = int(doc._attributes.size());
            for (const QXmlStreamAttribute &attr : reader.attributes()) {
                // Only attributes written without a prefix are looked up.
                if (!attr.namespaceUri().isEmpty() || !attr.prefix().isEmpty())
                    continue;
                doc._attributes.push_back({attr.name().toString(), attr.value().toString()});
            }
            el.attr_count = int(doc._attributes.size()) - el.attr_begin;
            el.text_begin = doc._chars.size();
            doc._elements.push_back(el);
            if (current != none) {
                Element &parent = doc._elements[current];
                if (parent.last_child == none)
                    parent.first_child = id;
                else
                    doc._elements[parent.last_child].next_sibling = id;
                parent.last_child = id;
            }
            seen_root = true;
            current = id;
            target_len = &doc._elements[id].text_length;
            break;
        }
        case QXmlStreamReader::EndElement: {
            Element &el = doc._elements[current];
            el.tail_begin = doc._chars.size();
            target_len = &el.tail_length;
            current = el.parent;
            if (current == none)
                target_len = nullptr; // after the document element
            break;
        }
        case QXmlStreamReader::Characters:
            if (target_len) {
                const QStringView chunk = reader.text();
                doc._chars.append(chunk);
                *target_len += chunk.size();
            }
            break;
        case QXmlStreamReader::EntityReference:
            // Only happens for an entity the reader could not expand (one
            // from an external DTD that is never loaded): malformed.
            fail(reader, QStringLiteral("Entity '%1' not declared.").arg(reader.name()));
        default:
            break;
        }
    }
    if (reader.hasError())
        fail(reader, reader.errorString());
    if (!seen_root)
        fail(reader, QStringLiteral("Premature end of document."));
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
