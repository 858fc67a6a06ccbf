// SPDX-License-Identifier: MIT
// Feed health in the window: the poller's outcomes reach the health lines
// under the pages, the tray icon wears a badge while a center is stale, the
// log reads as before, and the window shows the drill-build marker. The
// states themselves are the health strip's own test's.
#include "app/app_paths.h"
#include "app/window_icon.h"
#include "dashboard/feed_health.h"
#include "dashboard/health_strip.h"
#include "dashboard/monitor_window.h"
#include "dashboard/tray_badge.h"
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
const PollOutcome REFUSED{FeedError::Kind::Network,
                          QStringLiteral("error: Couldn't connect to server")};
const PollOutcome HTTP_500{FeedError::Kind::HttpStatus, QStringLiteral("error: HTTP 500")};

// One poll's outcome at a time on the fake clock.
struct Poll {
    qint64 at_ms;
    PollOutcome outcome;
};

// What the poller sends the window for one poll of `key`, in its order: the
// log line of a failure, the outcome, the result.
void poll(MonitorWindow &w, const QString &key, const PollOutcome &outcome)
{
    if (!outcome.delivered())
        Q_EMIT w.poller->log_msg(key + QStringLiteral(" -> ") + outcome.reason);
    Q_EMIT w.poller->polled(key, outcome);
    Q_EMIT w.poller->updated(
        key, outcome.delivered()
                 ? MaybeBulletin(bulletin(QStringLiteral("urn:a"), QStringLiteral("U1")))
                 : std::nullopt);
}

// The window, its health strip on a clock of the test's own, polling PTWC.
struct WindowOnFakeClock {
    WindowOnFakeClock()
    {
        w.health_strip->health_clock = [this] {
            return clock;
        };
    }
    void feed(const PollOutcome &outcome) { poll(w, key, outcome); }

    MonitorWindow w{FeedTable{}};
    qint64 clock = 0;
    const QString key = QStringLiteral("PTWC");
};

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

    // The poller's outcomes reach the window's health lines; the tray icon
    // carries the badge while any center is stale, and loses it again. (What
    // each line reads is the health strip's own test's.)
    void trayBadgeFollowsTheHealthLines_data()
    {
        QTest::addColumn<QList<Poll>>("polls");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("opening");        // how PTWC's line opens
        QTest::addColumn<bool>("badged_on_the_way"); // after some poll before `now`
        QTest::addColumn<bool>("badged");

        const PollOutcome ok;
        const QList<Poll> three_failures{
            {0, ok}, {5 * SECOND, HTTP_500}, {10 * SECOND, HTTP_500}, {15 * SECOND, HTTP_500}};
        QTest::newRow("before any poll")
            << QList<Poll>{} << 0LL << "PTWC: waiting for the first bulletin" << false << false;
        QTest::newRow("receiving")
            << QList<Poll>{{0, ok}} << 20 * SECOND << "PTWC: receiving, " << false << false;
        QTest::newRow("failing, not yet stale")
            << QList<Poll>{{0, ok}, {3 * MINUTE, REFUSED}} << 3 * MINUTE << "PTWC: failing since "
            << false << false;
        QTest::newRow("stale after 3 failures")
            << three_failures << 15 * SECOND << "PTWC: STALE: failing since " << true << true;
        QTest::newRow("stale after 15 min without a bulletin")
            << QList<Poll>{{0, ok}} << 15 * MINUTE
            << "PTWC: STALE, no bulletin for 15 min: " << false << true;
        QTest::newRow("recovery: the first bulletin clears the badge")
            << three_failures + QList<Poll>{{20 * SECOND, ok}} << 20 * SECOND << "PTWC: receiving, "
            << true << false;
    }
    void trayBadgeFollowsTheHealthLines()
    {
        QFETCH(QList<Poll>, polls);
        QFETCH(qint64, now);
        QFETCH(QString, opening);
        QFETCH(bool, badged_on_the_way);
        QFETCH(bool, badged);

        WindowOnFakeClock on;
        bool was_badged = false;
        for (const Poll &p : polls) {
            on.clock = p.at_ms;
            on.feed(p.outcome);
            was_badged = was_badged || is_badge_red(tray_corner(on.w));
        }
        on.clock = now;
        on.w.health_strip->refresh(); // as the strip's own timer does

        const QString shown = on.w.health_strip->health_labels.value(on.key)->text();
        QVERIFY2(shown.startsWith(opening), qPrintable(shown));
        QCOMPARE(was_badged, badged_on_the_way);
        QCOMPARE(is_badge_red(tray_corner(on.w)), badged);
        QCOMPARE(on.w.tray->toolTip(), QStringLiteral("Swellguard"));
    }

    // While a center's polls fail, its line's tool tip says what kind of
    // failure it is, whose side it is on; the line reads as it does without
    // it, and the next bulletin takes the tip away.
    void toolTipSaysWhatKindOfFailure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("opening");
        QTest::newRow("no answer") << int(FeedError::Kind::Network) << "Network problem:";
        QTest::newRow("certificate") << int(FeedError::Kind::Tls) << "TLS problem:";
        QTest::newRow("status") << int(FeedError::Kind::HttpStatus) << "Server error:";
        QTest::newRow("too large") << int(FeedError::Kind::TooLarge) << "Feed too large:";
        QTest::newRow("encoding") << int(FeedError::Kind::Decoding) << "Unreadable feed:";
        QTest::newRow("not a feed") << int(FeedError::Kind::MalformedXml) << "Malformed feed:";
        QTest::newRow("no identifier")
            << int(FeedError::Kind::NoIdentifier) << "Feed without a product:";
        QTest::newRow("other") << int(FeedError::Kind::Other) << "The monitor could not read";
    }
    void toolTipSaysWhatKindOfFailure()
    {
        QFETCH(int, kind);
        QFETCH(QString, opening);
        WindowOnFakeClock on;
        MonitorWindow &w = on.w;
        qint64 &clock = on.clock;
        const QString &key = on.key;
        const QLabel *line = w.health_strip->health_labels.value(key);
        QVERIFY(line->toolTip().isEmpty());

        const PollOutcome failed{FeedError::Kind(kind), QStringLiteral("error: it failed")};
        poll(w, key, failed);
        QVERIFY2(line->toolTip().startsWith(opening), qPrintable(line->toolTip()));
        const QString failing =
            QString(QStringLiteral("PTWC: failing since "))
                .append(STAMP)
                .append(
                    QStringLiteral(", 1 poll in a row \\(error: it failed\\); no bulletin yet"));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(failing))
                     .match(line->text())
                     .hasMatch(),
                 qPrintable(line->text()));
        // Stale from failures, the tip stays; the first bulletin clears both.
        for (int n = 0; n < FeedHealth::STALE_FAILURES; ++n) {
            clock += 5 * SECOND;
            poll(w, key, failed);
        }
        QVERIFY2(line->text().startsWith(QStringLiteral("PTWC: STALE: ")),
                 qPrintable(line->text()));
        QVERIFY(line->toolTip().startsWith(opening));
        clock += 5 * SECOND;
        poll(w, key, PollOutcome{});
        QVERIFY2(line->text().startsWith(QStringLiteral("PTWC: receiving, last bulletin at ")),
                 qPrintable(line->text()));
        QVERIFY2(line->toolTip().isEmpty(), qPrintable(line->toolTip()));

        // A failure of another kind says its own, never this one's words.
        const auto other = FeedError::Kind(kind) == FeedError::Kind::Tls
                               ? FeedError::Kind::HttpStatus
                               : FeedError::Kind::Tls;
        poll(w, key, PollOutcome{other, QStringLiteral("error: another")});
        QVERIFY2(!line->toolTip().startsWith(opening), qPrintable(line->toolTip()));
        QCOMPARE(line->toolTip(), describe_failure(other));
    }

    // The health lines add to the window and never write to the log: the
    // Logs page holds exactly the poller's lines and the change tracking's.
    void logsReadAsBefore()
    {
        WindowOnFakeClock on;
        MonitorWindow &w = on.w;
        qint64 &clock = on.clock;
        const QString &key = on.key;
        poll(w, key, PollOutcome{});
        for (int i = 1; i <= 3; ++i) {
            clock = i * 5 * SECOND;
            poll(w, key, HTTP_500);
        }
        clock = 20 * SECOND;
        w.health_strip->refresh();
        QVERIFY(is_badge_red(tray_corner(w)));
        poll(w, key, PollOutcome{});
        QCOMPARE(log_lines(w.page_logs),
                 (QStringList{"PTWC -> initial urn:a", "PTWC -> error: HTTP 500",
                              "PTWC -> error: HTTP 500", "PTWC -> error: HTTP 500",
                              "PTWC -> no change"}));
        QCOMPARE(w.health_strip->health.value(key).state(clock), FeedHealth::State::Receiving);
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
            for (QLabel *label : w.health_strip->health_labels) {
                QVERIFY(label->isVisible());
                QVERIFY(label->mapTo(&w, QPoint(0, 0)).y() >=
                        w.stack->mapTo(&w, QPoint(0, w.stack->height())).y());
            }
        }
        QCOMPARE(w.sidebar->width(), 180);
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

    // A window built against another feed host than the warning centers'
    // says so; the program's own says nothing.
    void testBuildShowsItsFeedHost_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("marker");
        QTest::newRow("drill host") << "https://127.0.0.1:9"
                                    << "drill feed: https://127.0.0.1:9";
        QTest::newRow("warning centers") << warning_centers_url() << QString();
    }
    void testBuildShowsItsFeedHost()
    {
        QFETCH(QString, base);
        QFETCH(QString, marker);
        BuildSettings settings;
        settings.feed_base_url = base;
        MonitorWindow w(FeedTable{}, FetchOptions{}, settings);
        QCOMPARE(w.health_strip->feed_source_label != nullptr, !marker.isEmpty());
        if (!marker.isEmpty())
            QCOMPARE(w.health_strip->feed_source_label->text(), marker);
    }
};

QTEST_MAIN(TestFeedHealth)
#include "tst_feed_health.moc"
