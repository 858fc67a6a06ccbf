// SPDX-License-Identifier: MIT
#include "dashboard/tray_badge.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace swellguard {

QIcon with_stale_badge(const QIcon &icon, qreal device_pixel_ratio)
{
    QIcon badged;
    for (const QSize &size : icon.availableSizes()) {
        QPixmap pixmap = icon.pixmap(size, device_pixel_ratio);
        // NOTE: the painter works in logical pixels; width() and height()
        // are device pixels, which at a ratio of 2 would put the badge
        // outside the picture.
        const QSizeF logical = pixmap.deviceIndependentSize();
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal side = std::max(7.0, std::floor(logical.width() * 5 / 9));
        const QRectF badge(logical.width() - side, logical.height() - side, side, side);
        painter.setPen(QPen(Qt::white, std::max(1.0, side / 10.0)));
        painter.setBrush(QColor(0xb3, 0x26, 0x1e));
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(6, int(side * 3 / 4)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
        painter.end();
        badged.addPixmap(pixmap);
    }
    return badged;
}

} // namespace swellguard
