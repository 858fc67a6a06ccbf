// SPDX-License-Identifier: MIT
// The window and tray icon made from the logo: the sizes a window manager is
// given, and the wave mark that stands for the wide banner at small sizes.
#include "app/window_icon.h"
#include "support/logo_pixels.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace swellguard;

namespace {

const QString LOGO = QStringLiteral(SWELLGUARD_SOURCE_DIR "/images/tremvale-logo.png");

// Near one of the two colours of the logo's band (its top and bottom rows).
bool is_band(const QColor &c, const QColor &top, const QColor &bottom)
{
    const auto near = [&c](const QColor &band) {
        return std::abs(c.red() - band.red()) <= 12 && std::abs(c.green() - band.green()) <= 12 &&
               std::abs(c.blue() - band.blue()) <= 12;
    };
    return near(top) || near(bottom);
}

// How many pixels of column x are not the band: strokes of the mark or the
// name.
int strokes_in_column(const QImage &image, int x, const QColor &top, const QColor &bottom)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        count += is_band(image.pixelColor(x, y), top, bottom) ? 0 : 1;
    return count;
}

} // namespace

class TestWindowIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An X11 window manager gets the icon as one window property holding
    // every size: width, height, then a 32-bit word for each pixel. Qt sends
    // it in one request and drops it altogether, leaving the window without
    // an icon, when it is larger than the server takes: 65535 words, less
    // the request's own 6, on a server without the BIG-REQUESTS extension.
    // So the wide logo gives square copies of 128 pixels at most (window
    // managers draw it at 16 to 96); a 256-pixel square alone is 65538 words.
    void windowIconFitsWindowManagers()
    {
        const QIcon icon = window_icon_from(LOGO);
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY(!sizes.isEmpty());
        QCOMPARE(sizes.first(), QSize(128, 128));
        qint64 words = 0;
        for (const QSize &size : sizes) {
            QVERIFY2(size.width() == size.height() && size.width() <= 128,
                     qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
            const QPixmap pixmap = icon.pixmap(size); // what goes into the property
            QCOMPARE(pixmap.size(), size);
            words += 2 + qint64(pixmap.width()) * pixmap.height();
        }
        QVERIFY2(words <= 65535 - 6, qPrintable(QString::number(words)));
        // Title bars, task lists and trays draw it at these sizes: each has a copy
        // made for it rather than one scaled down as it is drawn.
        for (const int size : {16, 22, 24, 32, 48})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));

        // An image that already fits is its own icon; a missing one gives none.
        QTemporaryDir dir;
        QPixmap small(48, 48);
        small.fill(Qt::blue);
        QVERIFY(small.save(dir.filePath(QStringLiteral("small.png"))));
        QCOMPARE(window_icon_from(dir.filePath(QStringLiteral("small.png"))).availableSizes(),
                 QList<QSize>{QSize(48, 48)});
        QVERIFY(window_icon_from(dir.filePath(QStringLiteral("missing.png"))).pixmap(16).isNull());
    }

    // The small icons are the logo's wave mark, square, not the banner
    // squeezed: the whole mark is in the square, uncut, with the band's
    // colours around it and no letter of the name; at tray sizes the crest's
    // orange is there.
    void iconIsTheLogosSquareEmblem()
    {
        const QImage logo(LOGO);
        QVERIFY(!logo.isNull());
        const QColor top = logo.pixelColor(0, 0);
        const QColor bottom = logo.pixelColor(0, logo.height() - 1);
        // The logo's columns: the mark from the left, a gap, then the name.
        int mark_begin = 0;
        while (mark_begin < logo.width() && strokes_in_column(logo, mark_begin, top, bottom) == 0)
            ++mark_begin;
        int mark_end = mark_begin; // one past the mark's last column
        while (mark_end < logo.width() && strokes_in_column(logo, mark_end, top, bottom) > 0)
            ++mark_end;
        int name_begin = mark_end;
        while (name_begin < logo.width() && strokes_in_column(logo, name_begin, top, bottom) == 0)
            ++name_begin;
        QVERIFY2(mark_begin < mark_end && mark_end < name_begin && name_begin < logo.width(),
                 qPrintable(QStringLiteral("mark %1 to %2, name from %3")
                                .arg(mark_begin)
                                .arg(mark_end)
                                .arg(name_begin)));

        const QImage emblem = logo_emblem(logo);
        QCOMPARE(emblem.width(), emblem.height());
        QVERIFY2(emblem.width() >= mark_end && emblem.width() <= name_begin,
                 qPrintable(QStringLiteral("emblem %1 wide; mark ends at %2, name begins at %3")
                                .arg(emblem.width())
                                .arg(mark_end)
                                .arg(name_begin)));
        QVERIFY(emblem.height() > logo.height());
        // Column by column as many stroke pixels as the logo has: none cut
        // off above or below, and the padding is the band.
        for (int x = 0; x < emblem.width(); ++x)
            QCOMPARE(strokes_in_column(emblem, x, top, bottom),
                     strokes_in_column(logo, x, top, bottom));
        QCOMPARE(emblem.pixelColor(emblem.width() / 2, 2), top); // padding above
        QCOMPARE(emblem.pixelColor(emblem.width() / 2, emblem.height() - 3), bottom);

        const QIcon icon = window_icon_from(LOGO);
        for (int size : {16, 22, 24}) {
            const QImage small = icon.pixmap(size).toImage();
            QCOMPARE(small.size(), QSize(size, size)); // square, the whole slot
            QVERIFY2(test::orange_pixels(small) >= size / 4, qPrintable(QString::number(size)));
        }
        // A square or tall image is already its own emblem.
        const QImage tall(10, 20, QImage::Format_ARGB32);
        QCOMPARE(logo_emblem(tall).size(), QSize(10, 20));
    }

    // The desktop's icons (the hicolor theme's sizes the package installs)
    // show what the window icon shows: the emblem drawn by one recipe, so
    // that the menu's and the task list's pictures match the title bar's.
    // Compared by the mean difference of each colour channel, which two
    // scalings of one picture keep to a few levels and another crop or
    // padding raises by far more.
    void desktopIconsAreTheWindowIconsEmblem_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }
    void desktopIconsAreTheWindowIconsEmblem()
    {
        QFETCH(int, size);
        const QImage shipped =
            QImage(QStringLiteral(SWELLGUARD_SOURCE_DIR
                                  "/packaging/icons/%1x%1/org.tremvale.Swellguard.png")
                       .arg(size))
                .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shipped.size(), QSize(size, size));
        const QImage emblem =
            logo_emblem(QImage(LOGO))
                .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        double difference = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb a = shipped.pixel(x, y);
                const QRgb b = emblem.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
            }
        difference /= 3.0 * size * size;
        QVERIFY2(difference < 4,
                 qPrintable(QStringLiteral("mean difference %1 of 255").arg(difference)));
    }

    // Widening the strokes gives, pixel for pixel, what painting the picture
    // over itself at every offset in the Lighten mode gives, however it is
    // worked out: on the logo's emblem at the radii the icon's sizes use, on
    // opaque pictures with detail up to their edges, where a radius's steps
    // leave the pixel's own place out, and on a translucent picture.
    void widenedStrokesAreTheLightenedOffsets_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("radius");
        const QImage emblem = logo_emblem(QImage(LOGO))
                                  .scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QVERIFY(!emblem.isNull());
        QImage noise(37, 23, QImage::Format_RGB32);
        QImage translucent(29, 17, QImage::Format_ARGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(
                    x, y,
                    qRgb((x * 73 + y * 31) % 256, (x * 17 + y * 101) % 256, (x * x + y) % 256));
        for (int y = 0; y < translucent.height(); ++y)
            for (int x = 0; x < translucent.width(); ++x)
                translucent.setPixel(
                    x, y, qRgba((x * 41) % 256, (y * 67) % 256, 90, (x * 13 + y * 7) % 256));
        const QImage opaque_argb = noise.convertToFormat(QImage::Format_ARGB32);
        for (int radius : {1, 2})
            QTest::addRow("emblem, radius %d", radius) << emblem << radius;
        for (int radius : {1, 2, 3, 4, 5, 7})
            QTest::addRow("opaque, radius %d", radius) << noise << radius;
        QTest::addRow("opaque with an alpha channel") << opaque_argb << 2;
        for (int radius : {1, 2})
            QTest::addRow("translucent, radius %d", radius) << translucent << radius;
        QTest::addRow("radius 0") << noise << 0;
    }
    void widenedStrokesAreTheLightenedOffsets()
    {
        QFETCH(QImage, image);
        QFETCH(int, radius);
        QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&expected);
            painter.setCompositionMode(QPainter::CompositionMode_Lighten);
            const int step = std::max(1, radius / 2);
            for (int dy = -radius; dy <= radius && radius > 0; dy += step)
                for (int dx = -radius; dx <= radius; dx += step)
                    painter.drawImage(dx, dy, image);
        }
        const QImage widened =
            widened_strokes(image, radius).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(widened.size(), image.size());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(widened.pixel(x, y) == expected.pixel(x, y),
                         qPrintable(QStringLiteral("(%1, %2): %3, painted %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(widened.pixel(x, y), 8, 16)
                                        .arg(expected.pixel(x, y), 8, 16)));
        if (radius > 0 && image.width() > 2 * radius) // strokes do widen
            QVERIFY(widened != image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
};

// Pictures need a QGuiApplication, with no window: the platform is offscreen.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestWindowIcon test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_icon.moc"
