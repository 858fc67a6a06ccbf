// SPDX-License-Identifier: MIT
#include "status_notifier_adaptors.h"

#include <QImage>
#include <QtEndian>

namespace swellguard {

using namespace tray_dbus;

// Renders an icon at up to five sizes into raw 32-bit pixel buffers for tray hosts; a null icon
// gives an empty list.
SniPixmaps pixmaps_of(const QIcon &icon)
{
    SniPixmaps result;
    if (icon.isNull())
        return result;
    // Hosts pick the size that fits their panel.
    for (int side : {16, 22, 32, 48, 64}) {
        QImage image =
            icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // Dimensions come from the image, not `side`: QIcon may return a pixmap smaller than asked
        // for.
        SniPixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            // Bytes end up in the order A, R, G, B on any host: 0xFF102030 is stored as FF 10 20
            // 30.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        result.append(pixmap);
    }
    return result;
}

} // namespace swellguard
