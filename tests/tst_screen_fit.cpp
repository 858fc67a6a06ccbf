// SPDX-License-Identifier: MIT
// Keeping the window's frame on a screen smaller than the window: where the
// frame goes for each screen's available area.
#include "app/screen_fit.h"

#include <QTest>

using namespace swellguard;

class TestScreenFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The frame is kept inside the screen's available area: moved in when it
    // fits, shrunk as well when it does not, untouched when it is inside.
    void frameKeptInsideAvailableArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside: unchanged")
            << QRect(460, 50, 1000, 980) << QRect(0, 0, 1920, 1080) << QRect(460, 50, 1000, 980);
        QTest::newRow("1366x768: centred window above the top")
            << QRect(183, -121, 1000, 980) << QRect(0, 0, 1366, 768) << QRect(183, 0, 1000, 768);
        QTest::newRow("scale 2: wider and higher than the screen")
            << QRect(-20, -215, 1000, 980) << QRect(0, 0, 960, 540) << QRect(0, 0, 960, 540);
        QTest::newRow("panel at the top: below it")
            << QRect(400, 10, 800, 600) << QRect(0, 32, 1920, 1048) << QRect(400, 32, 800, 600);
        QTest::newRow("off the right and bottom: moved in")
            << QRect(1500, 900, 800, 600) << QRect(0, 0, 1920, 1080) << QRect(1120, 480, 800, 600);
        QTest::newRow("second screen origin")
            << QRect(1800, -50, 1000, 900) << QRect(1920, 0, 1280, 800)
            << QRect(1920, 0, 1000, 800);
    }
    void frameKeptInsideAvailableArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(frame_inside(frame, available), expected);
    }
};

QTEST_APPLESS_MAIN(TestScreenFit)
#include "tst_screen_fit.moc"
