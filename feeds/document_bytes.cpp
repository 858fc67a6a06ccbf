// SPDX-License-Identifier: MIT
#include "document_bytes.h"

#include <QStringDecoder>

namespace swellguard::xml {

namespace {

// Presents one document's bytes as a UTF-16 length, as UTF-8 text, and through a map from input
// byte indexes to UTF-8 offsets. UTF-8 and ASCII pass straight through; other encodings are
// converted once and kept. The object holds only a view, so the caller's bytes must outlive it.
char16_t unit_at(QByteArrayView bytes, qsizetype at, bool big_endian)
{
    const auto first = uchar(bytes[at]);
    const auto second = uchar(bytes[at + 1]);
    return char16_t(big_endian ? (first << 8) | second : (second << 8) | first);
}

} // namespace

const char *DocumentBytes::expat_name() const
{
    switch (_encoding) {
    case Document::Encoding::Utf16LE:
        return "UTF-16LE";
    case Document::Encoding::Utf16BE:
        return "UTF-16BE";
    case Document::Encoding::Latin1:
        return "ISO-8859-1";
    case Document::Encoding::UsAscii:
        return "US-ASCII";
    case Document::Encoding::Utf8:
        break;
    }
    return "UTF-8";
}

qsizetype DocumentBytes::utf16_length() const
{
    switch (_encoding) {
    case Document::Encoding::Utf16LE:
    case Document::Encoding::Utf16BE:
        return _bytes.size() / 2;
    case Document::Encoding::Latin1:
    case Document::Encoding::UsAscii:
        return _bytes.size();
    case Document::Encoding::Utf8:
        break;
    }
    qsizetype units = 0;
    for (const char c : _bytes) {
        const auto u = uchar(c);
        // Continuation bytes (10xxxxxx) add nothing; a lead byte from F0 up adds a second unit for
        // the surrogate pair. So E2 82 AC counts 1 and F0 9F 98 80 counts 2.
        units += (u & 0xC0) != 0x80;
        units += u >= 0xF0;
    }
    return units;
}

std::string_view DocumentBytes::utf8()
{
    if (is_utf8())
        return std::string_view(_bytes.data(), size_t(_bytes.size()));
    if (!_have_converted) {
        QStringDecoder decoder(_encoding == Document::Encoding::Latin1    ? QStringDecoder::Latin1
                               : _encoding == Document::Encoding::Utf16LE ? QStringDecoder::Utf16LE
                                                                          : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        _converted = QString(decoder.decode(_bytes)).toUtf8();
        _have_converted = true;
    }
    return std::string_view(_converted.constData(), size_t(_converted.size()));
}

qsizetype DocumentBytes::utf8_offset(qsizetype index)
{
    if (is_utf8())
        return index;
    // The walk only moves forward from the last position, so a smaller index has to start again
    // from zero.
    if (index < _index)
        _index = _offset = 0;
    const bool big_endian = _encoding == Document::Encoding::Utf16BE;
    while (_index < index && _index < _bytes.size()) {
        if (_encoding == Document::Encoding::Latin1) {
            _offset += uchar(_bytes[_index]) < 0x80 ? 1 : 2;
            ++_index;
            continue;
        }
        // A lone last byte is no UTF-16 unit; without this stop unit_at would read past the end.
        if (_index + 1 >= _bytes.size())
            break;
        const char16_t u = unit_at(_bytes, _index, big_endian);
        if (QChar::isHighSurrogate(u)) {
            // A surrogate pair takes four bytes in UTF-16 and in UTF-8, so both positions skip the
            // low half together.
            _offset += 4;
            _index += 4;
        } else {
            _offset += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
            _index += 2;
        }
    }
    return _offset;
}

} // namespace swellguard::xml
