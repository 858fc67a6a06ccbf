// SPDX-License-Identifier: MIT
#include "feeds/body_decode.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>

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

bool decodes_as_plain_utf8(const QByteArray &body, const QByteArray &declared_charset)
{
    // The same choice of decoder as decode_feed_body's, in the same order.
    auto decodable = [](const QByteArray &name) {
        return !name.isEmpty() && QStringDecoder(name.constData()).isValid();
    };
    auto names_utf8 = [](const QByteArray &name) {
        return QStringConverter::encodingForName(name.constData()) == QStringConverter::Utf8;
    };
    bool utf8 = true; // the last resort
    if (decodable(declared_charset)) {
        utf8 = names_utf8(declared_charset);
    } else if (auto bom = QStringConverter::encodingForData(body)) {
        utf8 = *bom == QStringConverter::Utf8;
    } else if (const QByteArray declared = xml_declared_encoding(body); decodable(declared)) {
        utf8 = names_utf8(declared);
    }
    return utf8 && is_well_formed_utf8(body);
}

QString decode_feed_body(const QByteArray &body, const QByteArray &declared_charset)
{
    auto decode_with = [&](const QByteArray &name) -> std::optional<QString> {
        if (name.isEmpty())
            return std::nullopt;
        QStringDecoder decoder(name.constData());
        if (!decoder.isValid())
            return std::nullopt;
        return QString(decoder.decode(body));
    };
    if (auto text = decode_with(declared_charset))
        return *text;
    // A UTF-16 or UTF-32 byte-order mark says more than an ASCII declaration.
    if (auto bom = QStringConverter::encodingForData(body)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(body);
    }
    if (auto text = decode_with(xml_declared_encoding(body)))
        return *text;
    return QString::fromUtf8(body);
}

} // namespace swellguard
