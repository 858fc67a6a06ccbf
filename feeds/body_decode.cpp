// SPDX-License-Identifier: MIT
#include "feeds/body_decode.h"

#include "feeds/feed_error.h"
#include "utf8_position.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>

namespace swellguard {

namespace {

// The encoding named in a leading <?xml ... encoding="..."?>, or empty.
QByteArray xml_declared_encoding(const QByteArray &body)
{
    QByteArray head = body.left(256);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    if (!head.startsWith("<?xml"))
        return {};
    const qsizetype end = head.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression encoding(
        QStringLiteral(R"(\sencoding\s*=\s*["']([A-Za-z][A-Za-z0-9._-]*)["'])"));
    const auto match = encoding.match(QString::fromLatin1(head.left(end)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// "byte 0xFF" or "bytes 0xE2 0x82".
QString bytes_named(QByteArrayView bytes)
{
    QString text = bytes.size() == 1 ? QStringLiteral("byte") : QStringLiteral("bytes");
    for (char c : bytes)
        text += u" 0x" + QString::number(uchar(c), 16).toUpper().rightJustified(2, u'0');
    return text;
}

// Where the first ill-formed sequence of UTF-8 begins, how many bytes of it
// there are (its maximal subpart, as Unicode counts one replacement), and
// whether it is a character the end of the bytes cut off.
struct Utf8Fault {
    qsizetype offset = -1;
    qsizetype length = 0;
    bool cut_off = false;
};

Utf8Fault first_utf8_fault(QByteArrayView bytes)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *p = begin;
    const auto *const end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most of a feed is ASCII.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The lead byte gives the length and the range of the second byte
        // (Unicode's table of well-formed byte sequences).
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return {p - begin, 1, false};
        }
        qsizetype good = 1; // bytes of the sequence that fit so far
        if (end - p > 1 && p[1] >= low && p[1] <= high) {
            good = 2;
            while (good < length && end - p > good && p[good] >= 0x80 && p[good] <= 0xBF)
                ++good;
        }
        if (good < length)
            return {p - begin, good, p + good == end};
        p += length;
    }
    return {};
}

// Line and column of a byte offset of well-formed UTF-8.
QString utf8_position(QByteArrayView bytes, qsizetype offset)
{
    const auto [line, column] = utf8_line_and_column(bytes, offset);
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

[[noreturn]] void undecodable(const QByteArray &label, QByteArrayView bytes, qsizetype offset,
                              const QString &where = {})
{
    throw FeedError(FeedError::Kind::Decoding,
                    QStringLiteral("body is not valid %1: %2 at byte offset %3%4")
                        .arg(QString::fromLatin1(label), bytes_named(bytes))
                        .arg(offset)
                        .arg(where.isEmpty() ? QString() : u" (" + where + u')'));
}

[[noreturn]] void cut_off(const QByteArray &label, QByteArrayView body, qsizetype offset)
{
    throw FeedError(FeedError::Kind::Decoding,
                    QStringLiteral("body is not valid %1: it ends inside a character (%2 at "
                                   "byte offset %3)")
                        .arg(QString::fromLatin1(label), bytes_named(body.sliced(offset)))
                        .arg(offset));
}

// Throws where the body is not well-formed UTF-8.
void check_utf8(const QByteArray &label, const QByteArray &body)
{
    const Utf8Fault fault = first_utf8_fault(body);
    if (fault.offset >= 0) {
        const QByteArrayView bad = QByteArrayView(body).sliced(fault.offset, fault.length);
        if (fault.cut_off)
            cut_off(label, body, fault.offset);
        undecodable(label, bad, fault.offset, utf8_position(body, fault.offset));
    }
}

// UTF-16 and UTF-32 are checked here: Qt's decoders let unpaired
// surrogates, code points past U+10FFFF and a cut-off last unit through
// without an error. The byte order is the byte-order mark's, else the one in
// which the document begins with "<", else big-endian.
bool big_endian_for(QByteArrayView body, int unit, std::optional<bool> named)
{
    if (named)
        return *named;
    if (unit == 2) {
        if (body.startsWith("\xFF\xFE"))
            return false;
        if (body.startsWith("\xFE\xFF"))
            return true;
        return !body.startsWith(QByteArrayView("<\0", 2));
    }
    if (body.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) ||
        body.startsWith(QByteArrayView("<\0\0\0", 4)))
        return false;
    return true;
}

char32_t unit_at(QByteArrayView body, qsizetype at, int unit, bool big)
{
    char32_t value = 0;
    for (int i = 0; i < unit; ++i) {
        const char32_t byte = uchar(body[at + (big ? i : unit - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// Throws where the body is not well-formed UTF-16 in this byte order.
void check_utf16(const QByteArray &label, const QByteArray &body, bool big)
{
    qsizetype at = 0;
    while (at + 2 <= body.size()) {
        const char32_t u = unit_at(body, at, 2, big);
        if (u >= 0xDC00 && u <= 0xDFFF)
            undecodable(label, QByteArrayView(body).sliced(at, 2), at);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (at + 4 > body.size())
                cut_off(label, body, at);
            const char32_t low = unit_at(body, at + 2, 2, big);
            if (low < 0xDC00 || low > 0xDFFF)
                undecodable(label, QByteArrayView(body).sliced(at, 4), at);
            at += 4;
            continue;
        }
        at += 2;
    }
    if (at < body.size())
        cut_off(label, body, at);
}

// The body less its byte-order mark, if it begins with one.
QByteArrayView without_mark(QByteArrayView body, int unit, bool big)
{
    if (body.size() >= unit && unit_at(body, 0, unit, big) == 0xFEFF)
        return body.sliced(unit);
    return body;
}

QString decode_utf16(const QByteArray &label, const QByteArray &body,
                     std::optional<bool> named_big_endian)
{
    const bool big = big_endian_for(body, 2, named_big_endian);
    check_utf16(label, body, big);
    // One byte-order mark belongs to the encoding; a U+FEFF after it is text.
    QStringDecoder decoder(big ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                           QStringDecoder::Flag::Stateless |
                               QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(without_mark(body, 2, big));
}

// UTF-32 by hand, for the same reason.
QString decode_utf32(const QByteArray &label, const QByteArray &body,
                     std::optional<bool> named_big_endian)
{
    const bool big = big_endian_for(body, 4, named_big_endian);
    QString text;
    text.reserve(body.size() / 4);
    qsizetype at = body.size() - without_mark(body, 4, big).size();
    while (at + 4 <= body.size()) {
        const char32_t u = unit_at(body, at, 4, big);
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            undecodable(label, QByteArrayView(body).sliced(at, 4), at);
        if (QChar::requiresSurrogates(u)) {
            text += QChar(QChar::highSurrogate(u));
            text += QChar(QChar::lowSurrogate(u));
        } else {
            text += QChar(char16_t(u));
        }
        at += 4;
    }
    if (at < body.size())
        cut_off(label, body, at);
    return text;
}

// Any other encoding, by Qt's decoder for the label (ICU's converters). On
// an error, the first byte that a decoder reading the body from the start
// finds undecodable: errors only ever add up as a decoder reads on.
QString decode_by_label(const QByteArray &label, const QByteArray &body)
{
    QStringDecoder strict(label.constData(), QStringDecoder::Flag::Stateless);
    QString text = strict.decode(body);
    if (!strict.hasError())
        return text;
    const auto fails_within = [&](qsizetype length) {
        QStringDecoder decoder(label.constData());
        // NOTE: decode() returns a proxy that decodes only when made a QString.
        const QString part = decoder.decode(QByteArrayView(body).first(length));
        return decoder.hasError();
    };
    if (!fails_within(body.size())) {
        // Only the end is amiss: a character begun and never finished, from
        // the last point where the bytes before decode on their own.
        qsizetype from = body.size() - 1;
        for (qsizetype k = from; k >= 0 && k >= body.size() - 4; --k) {
            QStringDecoder whole(label.constData(), QStringDecoder::Flag::Stateless);
            const QString part = whole.decode(QByteArrayView(body).first(k));
            if (!whole.hasError()) {
                from = k;
                break;
            }
        }
        cut_off(label, body, from);
    }
    qsizetype good = 0; // a prefix that decodes
    qsizetype bad = body.size();
    while (bad - good > 1) {
        const qsizetype mid = good + (bad - good) / 2;
        (fails_within(mid) ? bad : good) = mid;
    }
    undecodable(label, QByteArrayView(body).sliced(bad - 1, 1), bad - 1);
}

} // namespace

QByteArray charset_of_content_type(const QByteArray &content_type)
{
    for (const QByteArray &param : content_type.split(';')) {
        const QByteArray p = param.trimmed();
        if (p.size() > 8 && p.left(8).toLower() == "charset=") {
            QByteArray value = p.mid(8).trimmed();
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

bool is_well_formed_utf8(QByteArrayView bytes)
{
    return first_utf8_fault(bytes).offset < 0;
}

namespace {

// How decode_feed_body decodes a body: by the charset the response names,
// else by the encoding of a UTF-16 or UTF-32 byte-order mark (which says more
// than an ASCII declaration), else by the XML declaration's encoding, else as
// UTF-8. A label that names no encoding Qt knows is a failure.
struct DecoderChoice {
    QByteArray label;                                   // for messages
    std::optional<QStringConverter::Encoding> encoding; // Qt's own; else by label
};

DecoderChoice decoder_for(const QByteArray &body, const QByteArray &declared_charset)
{
    const auto by_label = [](const QByteArray &label, const char *where) {
        if (!QStringDecoder(label.constData()).isValid())
            throw FeedError(FeedError::Kind::Decoding,
                            QStringLiteral("unknown encoding label \"%1\" in %2")
                                .arg(QString::fromLatin1(label), QLatin1String(where)));
        return DecoderChoice{label, QStringConverter::encodingForName(label.constData())};
    };
    if (!declared_charset.isEmpty())
        return by_label(declared_charset, "the response's Content-Type");
    if (auto bom = QStringConverter::encodingForData(body))
        return {QStringConverter::nameForEncoding(*bom), bom};
    if (QByteArray declared = xml_declared_encoding(body); !declared.isEmpty())
        return by_label(declared, "the XML declaration");
    return {"UTF-8", QStringConverter::Utf8};
}

// Decoded here, as the choice says.
QString decode_as(const DecoderChoice &choice, const QByteArray &body)
{
    using E = QStringConverter::Encoding;
    switch (choice.encoding.value_or(E::System)) {
    case E::Utf8:
        check_utf8(choice.label, body);
        return QString::fromUtf8(body); // less one leading byte-order mark
    case E::Utf16:
        return decode_utf16(choice.label, body, std::nullopt);
    case E::Utf16LE:
        return decode_utf16(choice.label, body, false);
    case E::Utf16BE:
        return decode_utf16(choice.label, body, true);
    case E::Utf32:
        return decode_utf32(choice.label, body, std::nullopt);
    case E::Utf32LE:
        return decode_utf32(choice.label, body, false);
    case E::Utf32BE:
        return decode_utf32(choice.label, body, true);
    case E::Latin1:
        return QString::fromLatin1(body); // every byte is a character
    default:
        return decode_by_label(choice.label, body);
    }
}

bool is_xml_space(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether expat, given bytes in an encoding of its own that begin with this
// character, reads them as that encoding: it looks at the first two bytes
// for a byte-order mark or a "<" in another encoding whatever it was told.
// A well-formed document begins with "<" or white space.
bool begins_plainly(char32_t first)
{
    return first == '<' || is_xml_space(first);
}

// expat's Latin-1 and UTF-16 readers take U+00AA, U+00B5 and U+00BA for
// letters in names, where its UTF-8 reader and XML 1.0 do not: a document
// with one is read from decoded text, so that it reads the same in every
// encoding.
bool is_lax_name_character(char32_t c)
{
    return c == 0xAA || c == 0xB5 || c == 0xBA;
}

bool is_us_ascii_label(const QByteArray &label)
{
    const QByteArray name = label.toLower();
    return name == "us-ascii" || name == "ascii";
}

} // namespace

FeedBodyForParser read_feed_body(const QByteArray &body, const QByteArray &declared_charset)
{
    using E = QStringConverter::Encoding;
    using X = xml::Document::Encoding;
    const DecoderChoice choice = decoder_for(body, declared_charset);
    const E encoding = choice.encoding.value_or(E::System);
    switch (encoding) {
    case E::Utf8: {
        check_utf8(choice.label, body);
        // The encoding's byte-order mark, and one U+FEFF the text may begin
        // with; the parser refuses a third.
        QByteArrayView utf8(body);
        for (int i = 0; i < 2 && utf8.startsWith("\xEF\xBB\xBF"); ++i)
            utf8 = utf8.sliced(3);
        return {utf8, X::Utf8, {}};
    }
    case E::Utf16:
    case E::Utf16LE:
    case E::Utf16BE: {
        const bool big = big_endian_for(
            body, 2, encoding == E::Utf16 ? std::nullopt : std::optional(encoding == E::Utf16BE));
        check_utf16(choice.label, body, big);
        const QByteArrayView utf16 = without_mark(without_mark(body, 2, big), 2, big);
        bool plain = utf16.size() >= 2 && begins_plainly(unit_at(utf16, 0, 2, big));
        for (qsizetype at = 0; plain && at + 2 <= utf16.size(); at += 2)
            plain = !is_lax_name_character(unit_at(utf16, at, 2, big));
        if (plain)
            return {utf16, big ? X::Utf16BE : X::Utf16LE, {}};
        break;
    }
    case E::Latin1:
        if (body.size() >= 2 && begins_plainly(uchar(body[0])) && body[1] != '\0' &&
            std::none_of(body.begin(), body.end(),
                         [](char c) { return is_lax_name_character(uchar(c)); }))
            return {body, X::Latin1, {}};
        break;
    default:
        if (is_us_ascii_label(choice.label)) {
            const auto wide =
                std::find_if(body.begin(), body.end(), [](char c) { return uchar(c) >= 0x80; });
            if (wide != body.end())
                undecodable(choice.label, QByteArrayView(wide, 1), wide - body.begin());
            if (body.size() >= 2 && begins_plainly(uchar(body[0])) && body[1] != '\0')
                return {body, X::UsAscii, {}};
        }
        break;
    }
    return {{}, std::nullopt, decode_as(choice, body)};
}

QString decode_feed_body(const QByteArray &body, const QByteArray &declared_charset)
{
    return decode_as(decoder_for(body, declared_charset), body);
}

} // namespace swellguard
