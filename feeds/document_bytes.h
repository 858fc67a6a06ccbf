// SPDX-License-Identifier: MIT
#pragma once
// A document's bytes as expat reads them, in one of the encodings it reads
// itself, and the same text as UTF-8 for what reads raw markup: expat gives
// byte indexes of its input, and its text in UTF-8.
#include "feeds/xml_tree.h"

#include <QByteArray>
#include <QByteArrayView>

#include <string_view>

namespace swellguard::xml {

class DocumentBytes {
public:
    DocumentBytes(QByteArrayView bytes, Document::Encoding encoding)
        : _bytes(bytes), _encoding(encoding)
    {}

    QByteArrayView bytes() const { return _bytes; }
    // The name expat knows the encoding by.
    const char *expat_name() const;
    // The characters of the text, in UTF-16 units.
    qsizetype utf16_length() const;

    // The whole text in UTF-8: the bytes themselves where they are UTF-8 or
    // ASCII, else converted once, on first use.
    std::string_view utf8();
    // The offset in utf8() of a byte index of bytes() (one that begins a
    // character). Fast when the indexes asked for grow.
    qsizetype utf8_offset(qsizetype index);

private:
    bool is_utf8() const
    {
        return _encoding == Document::Encoding::Utf8 || _encoding == Document::Encoding::UsAscii;
    }

    QByteArrayView _bytes;
    Document::Encoding _encoding;
    QByteArray _converted;
    bool _have_converted = false;
    qsizetype _index = 0; // where utf8_offset last was, in bytes() and in utf8()
    qsizetype _offset = 0;
};

} // namespace swellguard::xml
