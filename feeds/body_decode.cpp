// SPDX-License-Identifier: MIT
#include "feeds/body_decode.h"

#include <QRegularExpression>
#include <QStringDecoder>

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
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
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
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

namespace {

// How decode_feed_body decodes a body: by the name of a charset Qt knows,
// else by the encoding of a UTF-16 or UTF-32 byte-order mark (which says more
// than an ASCII declaration), else by the XML declaration's charset, else as
// UTF-8.
struct DecoderChoice {
    QByteArray name;                               // a charset Qt knows, or empty
    std::optional<QStringConverter::Encoding> bom; // else this; neither: UTF-8
};

DecoderChoice decoder_for(const QByteArray &body, const QByteArray &declared_charset)
{
    auto known = [](const QByteArray &name) {
        return !name.isEmpty() && QStringDecoder(name.constData()).isValid();
    };
    if (known(declared_charset))
        return {declared_charset, std::nullopt};
    if (auto bom = QStringConverter::encodingForData(body))
        return {{}, *bom};
    if (QByteArray declared = xml_declared_encoding(body); known(declared))
        return {declared, std::nullopt};
    return {};
}

} // namespace

bool decodes_as_plain_utf8(const QByteArray &body, const QByteArray &declared_charset)
{
    const DecoderChoice choice = decoder_for(body, declared_charset);
    const std::optional<QStringConverter::Encoding> encoding =
        !choice.name.isEmpty() ? QStringConverter::encodingForName(choice.name.constData())
        : choice.bom           ? choice.bom
                               : QStringConverter::Utf8;
    const bool utf8 = encoding == QStringConverter::Utf8;
    return utf8 && is_well_formed_utf8(body);
}

QString decode_feed_body(const QByteArray &body, const QByteArray &declared_charset)
{
    const DecoderChoice choice = decoder_for(body, declared_charset);
    if (!choice.name.isEmpty())
        return QStringDecoder(choice.name.constData()).decode(body);
    if (choice.bom)
        return QStringDecoder(*choice.bom).decode(body);
    return QString::fromUtf8(body);
}

} // namespace swellguard
