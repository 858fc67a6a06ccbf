// SPDX-License-Identifier: MIT
// swellguard-render [--json] [FILE]
//
// Renders one Atom feed document (FILE, or standard input) the way Swellguard
// shows it, for people who maintain or test feeds. The bytes are decoded as
// the poller decodes a response body (byte-order mark, XML declaration, else
// UTF-8), strictly: bytes that do not decode are a failure. Exit status: 0
// rendered, 1 no usable identifier, 2 undecodable, malformed or too-deep
// document, one past the bounds on entity expansion, unreadable file or bad
// usage.
#include "feeds/atom_parser.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

#include <malloc.h>

namespace {

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    // NOTE: no QCoreApplication: the tool uses nothing that needs one, and
    // making one costs more than reading a bulletin. The large buffers of a
    // big feed come from the heap and are reused there, rather than mapped
    // and zeroed afresh for each copy (a run is short; the memory goes back
    // at exit).
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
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
        bulletin = swellguard::parse_feed_body(bytes);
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
        print(stdout, bulletin->full);
        std::fputc('\n', stdout);
    }
    return 0;
}
