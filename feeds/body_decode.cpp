// SPDX-License-Identifier: MIT
#include "feeds/body_decode.h"

#include <QRegularExpression>
#include <QStringDecoder>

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
