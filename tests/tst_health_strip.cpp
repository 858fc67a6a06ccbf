// SPDX-License-Identifier: MIT
// Feed health without a window: the states a center goes through as the
// poller's outcomes arrive, on a clock of the test's own; their lines and
// warning style; the strip's word when the feeds go stale or recover; the
// clock that counts time asleep; and the drill-build marker.
#include "dashboard/feed_health.h"
#include "dashboard/health_strip.h"
#include "feeds/build_settings.h"

#include <QAccessible>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include <time.h>

using namespace swellguard;

namespace {

constexpr qint64 SECOND = 1000;
constexpr qint64 MINUTE = 60 * SECOND;
const QString STAMP = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");

PollOutcome delivered()
{
    return {};
}
PollOutcome failed(FeedError::Kind kind, const QString &reason)
{
    return {kind, reason};
}
const PollOutcome REFUSED =
    failed(FeedError::Kind::Network, QStringLiteral("error: Couldn't connect to server"));
const PollOutcome HTTP_500 = failed(FeedError::Kind::HttpStatus, QStringLiteral("error: HTTP 500"));

// One poll's outcome at a time on the fake clock.
struct Poll {
    qint64 at_ms;
    PollOutcome outcome;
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

qint64 clock_ms(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const QStringList BOTH{QStringLiteral("PTWC"), QStringLiteral("NTWC")};

// What assistive technology is told of the health lines, as notifications
// of the strip: the name of each, empty before its first.
QStringList notifications_of(HealthStrip &strip)
{
    QStringList names;
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(&strip);
    for (int i = 0; shown && i < shown->childCount(); ++i) {
        if (QAccessibleInterface *child = shown->child(i);
            child && child->role() == QAccessible::Notification)
            names << child->text(QAccessible::Name);
    }
    return names;
}

// A poll's outcome on the fake clock, or none: the strip's own redraw.
struct Step {
    qint64 at_ms;
    std::optional<PollOutcome> poll;
};

} // namespace

Q_DECLARE_METATYPE(QList<Poll>)
Q_DECLARE_METATYPE(QList<Step>)

class TestHealthStrip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<QList<Poll>>("polls");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line"); // a regular expression for the whole line

        const QString last = QStringLiteral("last bulletin at ") + STAMP;
        const PollOutcome ok = delivered();
        QTest::newRow("before any poll") << QList<Poll>{} << 0LL << "waiting"
                                         << "PTWC: waiting for the first bulletin";
        QTest::newRow("first bulletin")
            << QList<Poll>{{0, ok}} << 20 * SECOND << "receiving"
            << "PTWC: receiving, " + last + R"( \(under a minute ago\))";
        QTest::newRow("kept current: 4 min later")
            << QList<Poll>{{0, ok}, {180 * SECOND, ok}} << 7 * MINUTE << "receiving"
            << "PTWC: receiving, " + last + R"( \(4 min ago\))";
        QTest::newRow("first poll fails")
            << QList<Poll>{{0, REFUSED}} << 0LL << "failing"
            << "PTWC: failing since " + STAMP +
                   R"(, 1 poll in a row \(error: Couldn't connect to server\); no bulletin yet)";
        QTest::newRow("one failure after a bulletin")
            << QList<Poll>{{0, ok}, {3 * MINUTE, REFUSED}} << 3 * MINUTE << "failing"
            << "PTWC: failing since " + STAMP +
                   R"(, 1 poll in a row \(error: Couldn't connect to server\); )" + last +
                   R"( \(3 min ago\))";
        QTest::newRow("two failures after a bulletin")
            << QList<Poll>{{0, ok}, {3 * MINUTE, REFUSED}, {6 * MINUTE, REFUSED}} << 6 * MINUTE
            << "failing"
            << "PTWC: failing since " + STAMP +
                   R"(, 2 polls in a row \(error: Couldn't connect )"
                   R"(to server\); )" +
                   last + R"( \(6 min ago\))";
        QTest::newRow("a feed without identifier fails")
            << QList<Poll>{{0, ok},
                           {3 * MINUTE, failed(FeedError::Kind::NoIdentifier,
                                               QStringLiteral("OK but no identifier"))}}
            << 3 * MINUTE << "failing"
            << "PTWC: failing since " + STAMP + R"(, 1 poll in a row \(OK but no identifier\); )" +
                   last + R"( \(3 min ago\))";
        QTest::newRow("stale after 3 failures, polling every 180 s")
            << QList<Poll>{{0, ok},
                           {3 * MINUTE, REFUSED},
                           {6 * MINUTE, REFUSED},
                           {9 * MINUTE, REFUSED}}
            << 9 * MINUTE << "stale"
            << "PTWC: STALE: failing since " + STAMP +
                   R"(, 3 polls in a row \(error: Couldn't )"
                   R"(connect to server\); )" +
                   last + R"( \(9 min ago\))";
        QTest::newRow("stale after 3 failures, polling every 5 s")
            << QList<Poll>{{0, ok},
                           {5 * SECOND, HTTP_500},
                           {10 * SECOND, HTTP_500},
                           {15 * SECOND, HTTP_500}}
            << 15 * SECOND << "stale"
            << "PTWC: STALE: failing since " + STAMP +
                   R"(, 3 polls in a row \(error: HTTP 500\); )" + last +
                   R"( \(under a minute ago\))";
        QTest::newRow("failures of different kinds count as one run")
            << QList<Poll>{{0, ok},
                           {5 * SECOND, REFUSED},
                           {10 * SECOND, HTTP_500},
                           {15 * SECOND, failed(FeedError::Kind::MalformedXml,
                                                QStringLiteral("error: no element found (line "
                                                               "1, column 1)"))}}
            << 15 * SECOND << "stale"
            << "PTWC: STALE: failing since " + STAMP +
                   R"(, 3 polls in a row \(error: no element found \(line 1, column 1\)\); )" +
                   last + R"( \(under a minute ago\))";
        QTest::newRow("stale after 15 min, polling every 10 min: the time bound first")
            << QList<Poll>{{0, ok}, {10 * MINUTE, REFUSED}} << 15 * MINUTE << "stale"
            << "PTWC: STALE, no bulletin for 15 min: failing since " + STAMP +
                   R"(, 1 poll in a row \(error: Couldn't connect to server\); )" + last +
                   R"( \(15 min ago\))";
        QTest::newRow("just under the time bound")
            << QList<Poll>{{0, ok}} << 15 * MINUTE - 1 << "receiving"
            << "PTWC: receiving, " + last + R"( \(14 min ago\))";
        QTest::newRow("a poller that delivers nothing after a bulletin")
            << QList<Poll>{{0, ok}} << 15 * MINUTE << "stale"
            << "PTWC: STALE, no bulletin for 15 min: " + last + R"( \(15 min ago\))";
        QTest::newRow("a feed that never delivers")
            << QList<Poll>{} << 16 * MINUTE << "stale"
            << "PTWC: STALE, no bulletin for 16 min: no bulletin yet";
        QTest::newRow("recovery: the first bulletin clears stale")
            << QList<Poll>{{0, ok},
                           {5 * SECOND, REFUSED},
                           {10 * SECOND, REFUSED},
                           {15 * SECOND, REFUSED},
                           {20 * SECOND, ok}}
            << 20 * SECOND << "receiving"
            << "PTWC: receiving, " + last + R"( \(under a minute ago\))";
        QTest::newRow("failing again after recovery counts from one")
            << QList<Poll>{{0, REFUSED},
                           {5 * SECOND, REFUSED},
                           {10 * SECOND, ok},
                           {15 * SECOND, REFUSED}}
            << 15 * SECOND << "failing"
            << "PTWC: failing since " + STAMP + R"(, 1 poll in a row .*)";
        QTest::newRow("a failed poll without a reason")
            << QList<Poll>{{0, failed(FeedError::Kind::Network, QString())}} << 0LL << "failing"
            << "PTWC: failing since " + STAMP +
                   R"(, 1 poll in a row \(no bulletin\); no bulletin yet)";
        // A reason no line could hold: cut with its length, its endless run
        // broken into lines.
        QTest::newRow("a reason of 100,007 characters")
            << QList<Poll>{{0, failed(FeedError::Kind::Network,
                                      QStringLiteral("error: ") + QString(100000, u'x'))}}
            << 0LL << "failing"
            << "PTWC: failing since " + STAMP +
                   QStringLiteral(", 1 poll in a row \\(error: (x{80}\n)*x{1,80}\u2026 "
                                  "\\(100007 characters\\)\\); no bulletin yet");
    }
    void states()
    {
        QFETCH(QList<Poll>, polls);
        QFETCH(qint64, now);
        QFETCH(QString, state);
        QFETCH(QString, line);

        HealthStrip strip(BOTH);
        qint64 clock = 0;
        strip.health_clock = [&clock] {
            return clock;
        };
        QSignalSpy stale_changes(&strip, &HealthStrip::stale_changed);
        const QString key = QStringLiteral("PTWC");
        for (const Poll &poll : polls) {
            clock = poll.at_ms;
            strip.note_poll(key, poll.outcome);
        }
        clock = now;
        strip.refresh(); // as the strip's own timer does

        QCOMPARE(state_name(strip.health.value(key).state(now)), state);
        const QString shown = strip.health_labels.value(key)->text();
        QVERIFY2(
            QRegularExpression(QRegularExpression::anchoredPattern(line)).match(shown).hasMatch(),
            qPrintable(shown));
        // The other center is untouched, and its line says so.
        QCOMPARE(strip.health_labels.value(QStringLiteral("NTWC"))->text(),
                 now < FeedHealth::STALE_AFTER_MS
                     ? QStringLiteral("NTWC: waiting for the first bulletin")
                     : QStringLiteral("NTWC: STALE, no bulletin for %1 min: no bulletin yet")
                           .arg(now / MINUTE));
        // Stale reads as a warning in colour as well as in words, and the
        // strip says so each time it changes (the tray's badge follows).
        const bool stale = state == u"stale" || now >= FeedHealth::STALE_AFTER_MS;
        QCOMPARE(strip.any_feed_stale(), stale);
        QCOMPARE(stale_changes.isEmpty() ? false : stale_changes.last().at(0).toBool(), stale);
        for (qsizetype i = 1; i < stale_changes.size(); ++i)
            QVERIFY(stale_changes[i].at(0) != stale_changes[i - 1].at(0)); // changes only
        QCOMPARE(strip.health_labels.value(key)->styleSheet().contains(QStringLiteral("#b3261e")),
                 state == u"stale");
    }

    // A screen reader is told when a line turns failing or stale and when it
    // comes back, in the words the line shows, by a notification of its own
    // for each line (spoken as it shows, a desktop test hears that). It is
    // told once for each change, not at each poll or redraw that only moves
    // the line's figures on; a feed's first bulletin is no news.
    void announcesChangesToAndFromTrouble_data()
    {
        QTest::addColumn<QList<Step>>("steps"); // PTWC's
        QTest::addColumn<QStringList>("said");  // regular expressions, in order

        const PollOutcome ok = delivered();
        QTest::newRow("failing, stale, back")
            << QList<Step>{{0, ok},           {3 * MINUTE, REFUSED}, {6 * MINUTE, REFUSED},
                           {7 * MINUTE, {}},  {9 * MINUTE, REFUSED}, {12 * MINUTE, REFUSED},
                           {13 * MINUTE, {}}, {15 * MINUTE, ok},     {18 * MINUTE, ok}}
            << QStringList{"PTWC: failing since .*, 1 poll in a row .*",
                           "PTWC: STALE: failing since .*, 3 polls in a row .*",
                           "PTWC: receiving, .*"};
        QTest::newRow("stale by time alone, back")
            << QList<Step>{{0, ok}, {10 * MINUTE, {}}, {16 * MINUTE, {}}, {17 * MINUTE, ok}}
            << QStringList{"PTWC: STALE, no bulletin for 16 min: .*", "PTWC: receiving, .*"};
        QTest::newRow("a failure that clears at the next poll")
            << QList<Step>{{0, REFUSED}, {3 * MINUTE, ok}, {6 * MINUTE, ok}}
            << QStringList{"PTWC: failing since .*", "PTWC: receiving, .*"};
        QTest::newRow("receiving all along")
            << QList<Step>{{0, ok}, {3 * MINUTE, ok}, {4 * MINUTE, {}}, {6 * MINUTE, ok}}
            << QStringList{};
    }
    void announcesChangesToAndFromTrouble()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, said);

        HealthStrip strip(BOTH);
        qint64 clock = 0;
        strip.health_clock = [&clock] {
            return clock;
        };
        QCOMPARE(notifications_of(strip), QStringList(BOTH.size(), QString()));
        QStringList heard; // each new name of a notification
        QStringList before = notifications_of(strip);
        for (const Step &step : steps) {
            clock = step.at_ms;
            strip.note_poll(QStringLiteral("NTWC"), delivered()); // the other center stays well
            if (step.poll)
                strip.note_poll(QStringLiteral("PTWC"), *step.poll);
            else
                strip.refresh();
            const QStringList now = notifications_of(strip);
            QCOMPARE(now.size(), BOTH.size());
            for (qsizetype i = 0; i < now.size(); ++i) {
                if (now[i] == before[i])
                    continue;
                heard << now[i];
                QVERIFY2(strip.health_labels.value(QStringLiteral("PTWC"))->text() == now[i],
                         qPrintable(now[i])); // as the line shows it
            }
            before = now;
        }

        QCOMPARE(heard.size(), said.size());
        for (qsizetype i = 0; i < said.size(); ++i)
            QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(said[i]))
                         .match(heard[i])
                         .hasMatch(),
                     qPrintable(heard.join(u'\n')));
    }

    // Nothing polls while the machine sleeps; after it wakes, the strip's own
    // timer finds the feeds stale on its next tick, and says so.
    void staleAtTheFirstTickAfterASuspend()
    {
        HealthStrip strip(BOTH);
        qint64 clock = 0;
        strip.health_clock = [&clock] {
            return clock;
        };
        QSignalSpy stale_changes(&strip, &HealthStrip::stale_changed);
        strip.note_poll(QStringLiteral("PTWC"), delivered());
        strip.note_poll(QStringLiteral("NTWC"), delivered());
        QVERIFY(!strip.any_feed_stale());
        clock = 16 * MINUTE; // the time asleep, as the boot clock counts it
        QVERIFY(stale_changes.wait(2 * HealthStrip::REFRESH_MS));
        QCOMPARE(stale_changes.size(), 1);
        QCOMPARE(stale_changes[0].at(0).toBool(), true);
        for (const QString &key : BOTH) {
            const QString shown = strip.health_labels.value(key)->text();
            QVERIFY2(
                QRegularExpression(
                    QRegularExpression::anchoredPattern(
                        key + QStringLiteral(": STALE, no bulletin for 16 min: last bulletin at ") +
                        STAMP + QStringLiteral(R"( \(16 min ago\))")))
                    .match(shown)
                    .hasMatch(),
                qPrintable(shown));
        }
    }

    // The strip's clock reads the boot clock, which goes on while the
    // machine is suspended, where the monotonic clock stops.
    void bootClockCountsTimeAsleep()
    {
        const qint64 before = clock_ms(CLOCK_BOOTTIME);
        const qint64 ours = boot_clock_ms();
        const qint64 after = clock_ms(CLOCK_BOOTTIME);
        QVERIFY2(before <= ours && ours <= after,
                 qPrintable(QStringLiteral("%1 ms, boot clock %2..%3 ms, monotonic clock %4 ms")
                                .arg(ours)
                                .arg(before)
                                .arg(after)
                                .arg(clock_ms(CLOCK_MONOTONIC))));
        // A machine that has never slept has the two clocks alike, and the
        // check above cannot tell them apart. It is run again where the boot
        // clock is a day ahead: in a time namespace of its own.
        if (clock_ms(CLOCK_BOOTTIME) - clock_ms(CLOCK_MONOTONIC) > MINUTE)
            return;
        QProcess child;
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                     QStringLiteral("--time"), QStringLiteral("--boottime"),
                     QStringLiteral("86400"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("bootClockCountsTimeAsleep")});
        if (!child.waitForStarted())
            QSKIP("no unshare(1) to make a time namespace with: the boot and monotonic clocks "
                  "are alike on this machine");
        QVERIFY(child.waitForFinished(30000));
        const QByteArray errors = child.readAllStandardError();
        if (child.exitCode() != 0 && errors.startsWith("unshare:"))
            QSKIP(qPrintable(u"no time namespace here, and the boot and monotonic clocks are "
                             u"alike on this machine: " +
                             QString::fromLocal8Bit(errors.trimmed())));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());
    }

    // By default the strip counts from when it was made, in milliseconds.
    void defaultClockCountsFromTheStrip()
    {
        const qint64 before = boot_clock_ms();
        HealthStrip strip(BOTH);
        const qint64 made = boot_clock_ms();
        QVERIFY(QTest::qWaitFor([&] { return boot_clock_ms() - made >= 50; }, 1000));
        const qint64 from = boot_clock_ms();
        const qint64 shown = strip.health_clock();
        const qint64 to = boot_clock_ms();
        QVERIFY2(from - made <= shown && shown <= to - before,
                 qPrintable(QStringLiteral("%1 ms, between %2 and %3 expected")
                                .arg(shown)
                                .arg(from - made)
                                .arg(to - before)));
    }

    // Hidden, the lines are not redrawn every few seconds; shown again, they
    // are at once.
    void hiddenStripRedrawnWhenShown()
    {
        HealthStrip strip(BOTH);
        qint64 clock = 0;
        strip.health_clock = [&clock] {
            return clock;
        };
        strip.note_poll(QStringLiteral("PTWC"), delivered());
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QLabel *line = strip.health_labels.value(QStringLiteral("PTWC"));
        QVERIFY(line->text().endsWith(u"(under a minute ago)"));
        strip.hide();
        clock = 2 * MINUTE;
        QTest::qWait(HealthStrip::REFRESH_MS + 1000);
        QVERIFY2(line->text().endsWith(u"(under a minute ago)"), qPrintable(line->text()));
        strip.show();
        QVERIFY2(line->text().endsWith(u"(2 min ago)"), qPrintable(line->text()));
        // And on screen, every few seconds again.
        clock = 3 * MINUTE;
        QTRY_VERIFY_WITH_TIMEOUT(line->text().endsWith(u"(3 min ago)"),
                                 2 * HealthStrip::REFRESH_MS);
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
};

QTEST_MAIN(TestHealthStrip)
#include "tst_health_strip.moc"
