// SPDX-License-Identifier: MIT
// Feed health as the dashboard shows it: the states a center goes through,
// driven by the poll results the window receives, with a clock of the
// test's own; the health lines, their warning style, the tray badge, and the
// drill-build marker.
#include "dashboard/app_paths.h"
#include "dashboard/feed_health.h"
#include "dashboard/monitor_window.h"
#include "dashboard/tray_badge.h"
#include "dashboard/window_icon.h"
#include "feeds/build_settings.h"
#include "support/window_helpers.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

using namespace swellguard;
using swellguard::test::bulletin;
using swellguard::test::log_lines;

namespace {

constexpr qint64 SECOND = 1000;
constexpr qint64 MINUTE = 60 * SECOND;
const QString STAMP = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
const QString REFUSED = QStringLiteral("error: Couldn't connect to server");

// One poll result at a time on the fake clock: "ok", a log line's reason for
// a failed poll ("error: ...", "OK but no identifier"), or "" (a poll that
// delivered nothing and said nothing).
struct Poll {
    qint64 at_ms;
    QString result;
};

QString state_name(FeedHealth::State state)
{
    switch (state) {
    case FeedHealth::State::Waiting:
        return QStringLiteral("waiting");
    case FeedHealth::State::Receiving:
        return QStringLiteral("receiving");
    case FeedHealth::State::Failing:
        return QStringLiteral("failing");
    case FeedHealth::State::Stale:
        return QStringLiteral("stale");
    }
    return {};
}

QColor tray_corner(const MonitorWindow &w)
{
    const QImage image = w.tray->icon().pixmap(32).toImage();
    return image.pixelColor(image.width() - 5, image.height() - 5);
}

bool is_badge_red(const QColor &c)
{
    return c.red() > 150 && c.green() < 80 && c.blue() < 80;
}

} // namespace

Q_DECLARE_METATYPE(QList<Poll>)

class TestFeedHealth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR)); }

    void states_data()
    {
        QTest::addColumn<QList<Poll>>("polls");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line"); // a regular expression for the whole line

        const QString last = QStringLiteral("last bulletin at ") + STAMP;
        QTest::newRow("before any poll") << QList<Poll>{} << 0LL << "waiting"
                                         << "PTWC: waiting for the first bulletin";
        QTest::newRow("first bulletin")
            << QList<Poll>{{0, "ok"}} << 20 * SECOND << "receiving"
            << "PTWC: receiving, " + last + R"( \(under a minute ago\))";
        QTest::newRow("kept current: 4 min later")
            << QList<Poll>{{0, "ok"}, {180 * SECOND, "ok"}} << 7 * MINUTE << "receiving"
            << "PTWC: receiving, " + last + R"( \(4 min ago\))";
        QTest::newRow("first poll fails")
            << QList<Poll>{{0, REFUSED}} << 0LL << "failing"
            << "PTWC: failing since " + STAMP +
                   R"(, 1 poll in a row \(error: Couldn't connect to server\); no bulletin yet)";
        QTest::newRow("two failures after a bulletin")
            << QList<Poll>{{0, "ok"}, {3 * MINUTE, REFUSED}, {6 * MINUTE, REFUSED}} << 6 * MINUTE
            << "failing"
            << "PTWC: failing since " + STAMP +
                   R"(, 2 polls in a row \(error: Couldn't connect )"
                   R"(to server\); )" +
                   last + R"( \(6 min ago\))";
        QTest::newRow("a feed without identifier fails")
            << QList<Poll>{{0, "ok"}, {3 * MINUTE, "OK but no identifier"}} << 3 * MINUTE
            << "failing"
            << "PTWC: failing since " + STAMP + R"(, 1 poll in a row \(OK but no identifier\); )" +
                   last + R"( \(3 min ago\))";
        QTest::newRow("stale after 3 failures, polling every 180 s")
            << QList<Poll>{{0, "ok"},
                           {3 * MINUTE, REFUSED},
                           {6 * MINUTE, REFUSED},
                           {9 * MINUTE, REFUSED}}
            << 9 * MINUTE << "stale"
            << "PTWC: STALE: failing since " + STAMP +
                   R"(, 3 polls in a row \(error: Couldn't )"
                   R"(connect to server\); )" +
                   last + R"( \(9 min ago\))";
        QTest::newRow("stale after 3 failures, polling every 5 s")
            << QList<Poll>{{0, "ok"},
                           {5 * SECOND, "error: HTTP 500"},
                           {10 * SECOND, "error: HTTP 500"},
                           {15 * SECOND, "error: HTTP 500"}}
            << 15 * SECOND << "stale"
            << "PTWC: STALE: failing since " + STAMP +
                   R"(, 3 polls in a row \(error: HTTP 500\); )" + last +
                   R"( \(under a minute ago\))";
        QTest::newRow("stale after 15 min, polling every 10 min: the time bound first")
            << QList<Poll>{{0, "ok"}, {10 * MINUTE, REFUSED}} << 15 * MINUTE << "stale"
            << "PTWC: STALE, no bulletin for 15 min: failing since " + STAMP +
                   R"(, 1 poll in a row \(error: Couldn't connect to server\); )" + last +
                   R"( \(15 min ago\))";
        QTest::newRow("just under the time bound")
            << QList<Poll>{{0, "ok"}} << 15 * MINUTE - 1 << "receiving"
            << "PTWC: receiving, " + last + R"( \(14 min ago\))";
        QTest::newRow("a poller that delivers nothing after a bulletin")
            << QList<Poll>{{0, "ok"}} << 15 * MINUTE << "stale"
            << "PTWC: STALE, no bulletin for 15 min: " + last + R"( \(15 min ago\))";
        QTest::newRow("a feed that never delivers")
            << QList<Poll>{} << 16 * MINUTE << "stale"
            << "PTWC: STALE, no bulletin for 16 min: no bulletin yet";
        QTest::newRow("recovery: the first bulletin clears stale")
            << QList<Poll>{{0, "ok"},
                           {5 * SECOND, REFUSED},
                           {10 * SECOND, REFUSED},
                           {15 * SECOND, REFUSED},
                           {20 * SECOND, "ok"}}
            << 20 * SECOND << "receiving"
            << "PTWC: receiving, " + last + R"( \(under a minute ago\))";
        QTest::newRow("failing again after recovery counts from one")
            << QList<Poll>{{0, REFUSED},
                           {5 * SECOND, REFUSED},
                           {10 * SECOND, "ok"},
                           {15 * SECOND, REFUSED}}
            << 15 * SECOND << "failing"
            << "PTWC: failing since " + STAMP + R"(, 1 poll in a row .*)";
        QTest::newRow("a failed poll without a log line")
            << QList<Poll>{{0, ""}} << 0LL << "failing"
            << "PTWC: failing since " + STAMP +
                   R"(, 1 poll in a row \(no bulletin\); no bulletin yet)";
    }
    void states()
    {
        QFETCH(QList<Poll>, polls);
        QFETCH(qint64, now);
        QFETCH(QString, state);
        QFETCH(QString, line);

        MonitorWindow w(FeedTable{});
        qint64 clock = 0;
        w.health_clock = [&clock] {
            return clock;
        };
        const QString key = QStringLiteral("PTWC");
        const Bulletin current = bulletin(QStringLiteral("urn:a"), QStringLiteral("U1"));
        for (const Poll &poll : polls) {
            clock = poll.at_ms;
            if (poll.result == u"ok") {
                w.handle_feed_update(key, current);
            } else {
                if (!poll.result.isEmpty())
                    Q_EMIT w.poller->log_msg(key + QStringLiteral(" -> ") + poll.result);
                w.handle_feed_update(key, std::nullopt);
            }
        }
        clock = now;
        w._refresh_health(); // as the window's own timer does

        QCOMPARE(state_name(w.health.value(key).state(now)), state);
        const QString shown = w.health_labels.value(key)->text();
        QVERIFY2(
            QRegularExpression(QRegularExpression::anchoredPattern(line)).match(shown).hasMatch(),
            qPrintable(shown));
        // The other center is untouched, and its line says so.
        QCOMPARE(w.health_labels.value(QStringLiteral("NTWC"))->text(),
                 now < FeedHealth::STALE_AFTER_MS
                     ? QStringLiteral("NTWC: waiting for the first bulletin")
                     : QStringLiteral("NTWC: STALE, no bulletin for %1 min: no bulletin yet")
                           .arg(now / MINUTE));
        // Stale reads as a warning in colour as well as in words; the tray
        // icon carries the badge while any center is stale.
        const bool stale = state == u"stale" || now >= FeedHealth::STALE_AFTER_MS;
        QCOMPARE(w.any_feed_stale(), stale);
        QCOMPARE(is_badge_red(tray_corner(w)), stale);
        QCOMPARE(w.health_labels.value(key)->styleSheet().contains(QStringLiteral("#b3261e")),
                 state == u"stale");
        QCOMPARE(w.tray->toolTip(), QStringLiteral("Swellguard"));
    }

    // The health lines add to the window and never write to the log: the
    // Logs page holds exactly the poller's lines and the change tracking's.
    void logsReadAsBefore()
    {
        MonitorWindow w(FeedTable{});
        qint64 clock = 0;
        w.health_clock = [&clock] {
            return clock;
        };
        const QString key = QStringLiteral("PTWC");
        w.handle_feed_update(key, bulletin(QStringLiteral("urn:a"), QStringLiteral("U1")));
        for (int i = 1; i <= 3; ++i) {
            clock = i * 5 * SECOND;
            Q_EMIT w.poller->log_msg(QStringLiteral("PTWC -> error: HTTP 500"));
            w.handle_feed_update(key, std::nullopt);
        }
        clock = 20 * SECOND;
        w._refresh_health();
        w.handle_feed_update(key, bulletin(QStringLiteral("urn:a"), QStringLiteral("U1")));
        QCOMPARE(log_lines(w.page_logs),
                 (QStringList{"PTWC -> initial urn:a", "PTWC -> error: HTTP 500",
                              "PTWC -> error: HTTP 500", "PTWC -> error: HTTP 500",
                              "PTWC -> no change"}));
        QCOMPARE(w.health.value(key).state(clock), FeedHealth::State::Receiving);
        QVERIFY(!is_badge_red(tray_corner(w)));
    }

    // The health lines are there whichever page is shown, under the pages.
    void healthVisibleOnEveryPage()
    {
        MonitorWindow w(FeedTable{});
        w.resize(1000, 950);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int row = 0; row < w.sidebar->count(); ++row) {
            w.sidebar->setCurrentRow(row);
            for (QLabel *label : w.health_labels) {
                QVERIFY(label->isVisible());
                QVERIFY(label->mapTo(&w, QPoint(0, 0)).y() >=
                        w.stack->mapTo(&w, QPoint(0, w.stack->height())).y());
            }
        }
        QCOMPARE(w.sidebar->width(), 180);
    }

    void drillBuildMarker_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("marker");
        QTest::newRow("warning centers") << "https://www.tsunami.gov" << QString();
        QTest::newRow("warning centers, trailing slash") << "https://www.tsunami.gov/" << QString();
        QTest::newRow("drill server") << "https://127.0.0.1:47443"
                                      << "drill feed: https://127.0.0.1:47443";
        QTest::newRow("another host") << "https://mirror.example.org/"
                                      << "drill feed: https://mirror.example.org";
        QTest::newRow("plain http of the real host") << "http://www.tsunami.gov"
                                                     << "drill feed: http://www.tsunami.gov";
    }
    void drillBuildMarker()
    {
        QFETCH(QString, base);
        QFETCH(QString, marker);
        QCOMPARE(drill_feed_marker(base).value_or(QString()), marker);
    }

    // The badge shows on screens of every pixel density: at each size the
    // tray may ask for, a good part of the lower right quarter, where the badge
    // sits, is its red.
    void badgeAtEveryPixelRatio_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("1.25") << 1.25;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
        QTest::newRow("3") << 3.0;
    }
    void badgeAtEveryPixelRatio()
    {
        QFETCH(qreal, ratio);
        const QIcon logo = window_icon_from(LOGO_PATH); // as the tray has it
        QVERIFY(!logo.isNull());
        auto red_in_corner = [ratio](const QIcon &icon, int size) {
            const QImage image = icon.pixmap(QSize(size, size), ratio).toImage();
            qsizetype red = 0;
            qsizetype all = 0;
            for (int y = image.height() / 2; y < image.height(); ++y) {
                for (int x = image.width() / 2; x < image.width(); ++x) {
                    red += is_badge_red(image.pixelColor(x, y)) ? 1 : 0;
                    ++all;
                }
            }
            return double(red) / all;
        };
        const QIcon badged = with_stale_badge(logo, ratio);
        for (const int size : {16, 22, 24, 32, 48, 64}) {
            const double share = red_in_corner(badged, size) - red_in_corner(logo, size);
            QVERIFY2(share > 0.15, qPrintable(QStringLiteral("%1 px at ratio %2: %3 % red")
                                                  .arg(size)
                                                  .arg(ratio)
                                                  .arg(share * 100)));
        }
    }

    // This test build watches 127.0.0.1, and its window says so.
    void testBuildShowsItsFeedHost()
    {
        MonitorWindow w(FeedTable{});
        QVERIFY(w.feed_source_label);
        QCOMPARE(w.feed_source_label->text(),
                 QStringLiteral("drill feed: ") + build_settings::feed_base_url());
    }
};

QTEST_MAIN(TestFeedHealth)
#include "tst_feed_health.moc"
