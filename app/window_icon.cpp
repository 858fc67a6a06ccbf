// SPDX-License-Identifier: MIT
#include "app/window_icon.h"

#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QList>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <future>
#include <map>
#include <memory>

namespace swellguard {

namespace {

bool is_opaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return true;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

QImage widened_strokes(const QImage &image, int radius)
{
    if (radius <= 0)
        return image;
    const int step = std::max(1, radius / 2);
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // On opaque pixels lightening keeps the larger value of each channel,
    // so the square of offsets is a row of them and then a column: 2n
    // drawings instead of n squared. Only where the pixel's own place is
    // one of the offsets; the square of the others would leave it out.
    if (radius % step == 0 && is_opaque(image)) {
        QImage rows = out;
        {
            QPainter painter(&rows);
            painter.setCompositionMode(QPainter::CompositionMode_Lighten);
            for (int dx = -radius; dx <= radius; dx += step)
                painter.drawImage(dx, 0, image);
        }
        out = rows;
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_Lighten);
        for (int dy = -radius; dy <= radius; dy += step)
            painter.drawImage(0, dy, rows);
        return out;
    }
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Lighten);
    for (int dy = -radius; dy <= radius; dy += step)
        for (int dx = -radius; dx <= radius; dx += step)
            painter.drawImage(dx, dy, image);
    return out;
}

QImage logo_emblem(const QImage &logo)
{
    if (logo.isNull() || logo.width() <= logo.height())
        return logo;
    // The wave mark fills the band's left part up to the name: 700 pixels
    // across for every 512 of the band's height (350 of the 768 x 256 logo).
    // The square is padded above and below with the band's colours at its
    // top and bottom edges. scripts/make-data-files draws the desktop icons
    // by the same recipe.
    const int width = std::min(logo.width(), logo.height() * 700 / 512);
    const int top = (width - logo.height()) / 2;
    QImage square(width, width, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&square);
    painter.fillRect(0, 0, width, width / 2, logo.pixelColor(0, 0));
    painter.fillRect(0, width / 2, width, width - width / 2, logo.pixelColor(0, logo.height() - 1));
    painter.drawImage(QPoint(0, top), logo, QRect(0, 0, width, logo.height()));
    return square;
}

namespace {

// NOTE: square copies of 128 pixels at most. An X11 window manager gets
// every size in one window property, which Qt sends as one X request and
// drops altogether, leaving the window without an icon, when it is larger
// than the server takes. Without the BIG-REQUESTS extension that is 65535
// words of 4 bytes, one a pixel: a 256-pixel square alone has 65538, these
// sizes together 25138. Title bars and task lists draw the icon at 16 to
// 48 pixels, GNOME's window switcher at 96.
constexpr int EMBLEM_SIZES[] = {128, 64, 48, 32, 24, 22, 16};

// The wide banner squeezed into a square would be a thin sliver at tray
// sizes, so the icon is its wave mark. Images only: safe on any thread.
QList<QImage> emblem_images(const QString &path)
{
    const QImage logo(path);
    if (logo.isNull())
        return {};
    const QImage emblem =
        logo_emblem(logo).scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Sizes that widen the strokes as far share one widened copy.
    std::map<int, QImage> widened;
    QList<QImage> images;
    for (int size : EMBLEM_SIZES) {
        const int radius = emblem.width() / size / 3;
        auto it = widened.find(radius);
        if (it == widened.end())
            it = widened.emplace(radius, widened_strokes(emblem, radius)).first;
        images << it->second.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return images;
}

using EmblemFuture = std::shared_future<QList<QImage>>;

// Work begun by prepare_window_icon, by absolute path; GUI thread only.
std::map<QString, EmblemFuture> &prepared_emblems()
{
    static std::map<QString, EmblemFuture> prepared;
    return prepared;
}

// An icon whose pictures are the emblem's copies, turned into pixmaps on the
// GUI thread the first time any is needed. Copies of it share them.
class EmblemIconEngine : public QIconEngine {
public:
    struct Shared {
        EmblemFuture images;
        QIcon icon;
        bool made = false;
    };
    explicit EmblemIconEngine(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        // Known before any picture is made: a window manager's request
        // for all of them is what makes them.
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (int size : EMBLEM_SIZES)
                sizes << QSize(size, size);
        }
        return sizes;
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("swellguard-emblem"); }
    QIconEngine *clone() const override { return new EmblemIconEngine(_shared); }

private:
    const QIcon &icon()
    {
        if (!_shared->made) {
            _shared->made = true;
            for (const QImage &image : _shared->images.get())
                _shared->icon.addPixmap(QPixmap::fromImage(image));
        }
        return _shared->icon;
    }

    std::shared_ptr<Shared> _shared;
};

} // namespace

void prepare_window_icon(const QString &path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    if (prepared_emblems().count(key))
        return;
    prepared_emblems()[key] = std::async(std::launch::async, &emblem_images, key).share();
}

QIcon window_icon_from(const QString &path)
{
    // Made once per file: the window and the tray share it.
    static QHash<QString, QIcon> made;
    const QString key = QFileInfo(path).absoluteFilePath();
    if (const auto it = made.constFind(key); it != made.cend())
        return *it;
    // The header alone says whether it is an image, and how large.
    const QSize size = QImageReader(key).size();
    if (!size.isValid())
        return QIcon();
    if (size.width() <= 256 && size.height() <= 256)
        return QIcon(path);
    auto shared = std::make_shared<EmblemIconEngine::Shared>();
    const auto it = prepared_emblems().find(key);
    shared->images = it != prepared_emblems().end()
                         ? it->second
                         : std::async(std::launch::deferred, &emblem_images, key).share();
    const QIcon icon(new EmblemIconEngine(std::move(shared)));
    made.insert(key, icon);
    return icon;
}

} // namespace swellguard
