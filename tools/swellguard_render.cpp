// SPDX-License-Identifier: MIT
// swellguard-render [--json] [FILE]
//
// Renders one Atom feed document (FILE, or standard input) the way Swellguard
// shows it, for people who maintain or test feeds. The bytes are decoded as
// the poller decodes a response body (XML declaration, byte-order mark, else
// UTF-8). Exit status: 0 rendered, 1 no usable identifier, 2 malformed or
// too-deep document, unreadable file or bad usage.
#include "feeds/atom_parser.h"
#include "feeds/body_decode.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith(u"--"))) {
        print(stderr, QStringLiteral("usage: swellguard-render [--json] [FILE]\n"));
        return 2;
    }

    QFile file;
    bool opened = false;
    if (args.isEmpty() || args.first() == u"-") {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(args.first());
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        print(stderr, file.fileName() + QStringLiteral(": ") + file.errorString() + u'\n');
        return 2;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        print(stderr, file.fileName() + QStringLiteral(": ") + file.errorString() + u'\n');
        return 2;
    }

    swellguard::MaybeBulletin bulletin;
    try {
        bulletin = swellguard::parse_atom_bulletin(swellguard::decode_feed_body(bytes));
    } catch (const swellguard::FeedError &e) {
        print(stderr, e.message() + u'\n');
        return 2;
    }
    if (!bulletin) {
        print(stderr, QStringLiteral("no identifier\n"));
        return 1;
    }
    if (json) {
        const QJsonObject object{{QStringLiteral("identifier"), bulletin->identifier},
                                 {QStringLiteral("title"), bulletin->title},
                                 {QStringLiteral("updated"), bulletin->updated},
                                 {QStringLiteral("full"), bulletin->full}};
        print(stdout,
              QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n');
    } else {
        print(stdout, bulletin->full + u'\n');
    }
    return 0;
}
