// SPDX-License-Identifier: MIT
// The poller's cycle with its fetch put in place: the order of requests and
// results, the log line of each outcome, the pause and stopping. No network.
#include "feeds/atom_poller.h"
#include "support/stop_bound.h"
#include "support/test_feeds.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace swellguard;
using swellguard::test::PollerRecorder;

namespace {

const FeedTable TWO_FEEDS{{QStringLiteral("PTWC"), QStringLiteral("https://feeds.test/p")},
                          {QStringLiteral("NTWC"), QStringLiteral("https://feeds.test/n")}};

Bulletin bulletin(const QString &identifier)
{
    return Bulletin{identifier, QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("full")};
}

// NOTE: what a started poller's thread touches is on the heap (the poller,
// and what its fetch holds): the tests' stack is reused by the next test,
// and ThreadSanitizer cannot see a thread end inside Qt's own, uninstrumented
// code, so the finished thread's last reads of the stack would seem to race
// with whatever the next test puts there.
std::unique_ptr<AtomPoller> started_poller(const FeedTable &feeds,
                                           int interval_ms = POLL_INTERVAL_MS)
{
    return std::make_unique<AtomPoller>(feeds, interval_ms);
}

// The URLs a fetch was called with, from the poller's thread.
class FetchLog {
public:
    void add(const QString &url)
    {
        QMutexLocker lock(&_mutex);
        _urls << url;
    }
    QStringList urls() const
    {
        QMutexLocker lock(&_mutex);
        return _urls;
    }

private:
    mutable QMutex _mutex;
    QStringList _urls;
};

} // namespace

class TestPollerCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void feedTableHasBothCentersInOrder()
    {
        const FeedTable table = warning_center_feeds(QStringLiteral("https://127.0.0.1:9/"));
        QCOMPARE(table.size(), 2);
        QCOMPARE(table[0].first, QStringLiteral("PTWC"));
        QCOMPARE(table[0].second, QStringLiteral("https://127.0.0.1:9") + test::PTWC_PATH);
        QCOMPARE(table[1].first, QStringLiteral("NTWC"));
        QCOMPARE(table[1].second, QStringLiteral("https://127.0.0.1:9") + test::NTWC_PATH);
        // A poller made without an interval pauses three minutes.
        QCOMPARE(AtomPoller(table).interval(), 180.0);
    }

    // What PTWC's fetch does, and what the window then receives; NTWC always
    // delivers and comes second in every cycle.
    void reportsEachOutcome_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("polled"); // PTWC's outcome signal
        QTest::newRow("bulletin") << QStringLiteral("bulletin")
                                  << QStringList{QStringLiteral("updated PTWC urn:p")}
                                  << QStringLiteral("PTWC ok");
        QTest::newRow("no identifier")
            << QStringLiteral("nothing")
            << QStringList{QStringLiteral("log PTWC -> OK but no identifier"),
                           QStringLiteral("updated PTWC <nothing>")}
            << QStringLiteral("PTWC no-identifier: OK but no identifier");
        QTest::newRow("feed error") << QStringLiteral("feed error")
                                    << QStringList{QStringLiteral("log PTWC -> error: bad feed"),
                                                   QStringLiteral("updated PTWC <nothing>")}
                                    << QStringLiteral("PTWC tls: error: bad feed");
        QTest::newRow("any other exception")
            << QStringLiteral("exception")
            << QStringList{QStringLiteral("log PTWC -> error: std::bad_alloc"),
                           QStringLiteral("updated PTWC <nothing>")}
            << QStringLiteral("PTWC other: error: std::bad_alloc");
    }
    void reportsEachOutcome()
    {
        QFETCH(QString, outcome);
        QFETCH(QStringList, events);
        QFETCH(QString, polled);
        auto poller = started_poller(TWO_FEEDS, MIN_POLL_INTERVAL_MS);
        auto fetched = std::make_shared<FetchLog>();
        poller->set_fetch([fetched, outcome](const QString &url) -> MaybeBulletin {
            fetched->add(url);
            if (url.endsWith(u"/n"))
                return bulletin(QStringLiteral("urn:n"));
            if (outcome == u"nothing")
                return std::nullopt;
            if (outcome == u"feed error")
                throw FeedError(FeedError::Kind::Tls, QStringLiteral("bad feed"));
            if (outcome == u"exception")
                throw std::bad_alloc();
            return bulletin(QStringLiteral("urn:p"));
        });
        PollerRecorder recorder(*poller);
        // Which signal came when: each poll's outcome after its log line and
        // before its result.
        QStringList order;
        QObject context;
        connect(poller.get(), &AtomPoller::log_msg, &context, [&order] { order << "log"; });
        connect(poller.get(), &AtomPoller::polled, &context, [&order] { order << "polled"; });
        connect(poller.get(), &AtomPoller::updated, &context, [&order] { order << "updated"; });
        poller->start();
        const QStringList cycle = events + QStringList{QStringLiteral("updated NTWC urn:n")};
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= 2 * cycle.size(), 5000);
        poller->stop();
        QVERIFY(poller->wait(2000));
        QCoreApplication::processEvents();
        // Every cycle the same, in table order, the pause between them.
        QCOMPARE(recorder.events.mid(0, 2 * cycle.size()), cycle + cycle);
        const QStringList outcomes{polled, QStringLiteral("NTWC ok")};
        QCOMPARE(recorder.outcomes.mid(0, 4), outcomes + outcomes);
        QStringList cycle_order;
        for (const QString &event : cycle)
            cycle_order << (event.startsWith(u"log ")
                                ? QStringList{QStringLiteral("log")}
                                : QStringList{QStringLiteral("polled"), QStringLiteral("updated")});
        QCOMPARE(order.mid(0, 2 * cycle_order.size()), cycle_order + cycle_order);
        QCOMPARE(fetched->urls().mid(0, 4),
                 (QStringList{TWO_FEEDS[0].second, TWO_FEEDS[1].second, TWO_FEEDS[0].second,
                              TWO_FEEDS[1].second}));
    }

    void stopDuringPauseEndsWithinASlice()
    {
        auto poller = started_poller(TWO_FEEDS);
        auto fetched = std::make_shared<FetchLog>();
        poller->set_fetch([fetched](const QString &url) -> MaybeBulletin {
            fetched->add(url);
            return bulletin(QStringLiteral("urn:x"));
        });
        PollerRecorder recorder(*poller);
        QElapsedTimer since_pause; // from the cycle's last result, just before the pause
        QObject context;
        connect(poller.get(), &AtomPoller::updated, &context, [&](const QString &key) {
            if (key == u"NTWC")
                since_pause.start();
        });
        poller->start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, 5000);
        QVERIFY(since_pause.isValid());
        QTest::qWait(200);
        test::wait_until_slice_started(since_pause); // into the pause's second slice or later
        QElapsedTimer clock;
        clock.start();
        poller->stop();
        QVERIFY(poller->wait(10000));
        const qint64 took = clock.elapsed();
        QVERIFY2(took <= test::STOP_BOUND_MS,
                 qPrintable(QStringLiteral("the stop took %1 ms").arg(took)));
        QCOMPARE(fetched->urls().size(), 2);
    }

    // A stop while a request is under way lets that request end and report;
    // the next feed is not fetched.
    void stopDuringRequestLetsThatFeedReport()
    {
        auto poller = started_poller(TWO_FEEDS);
        auto fetched = std::make_shared<FetchLog>();
        auto entered = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        poller->set_fetch([fetched, entered, release](const QString &url) -> MaybeBulletin {
            fetched->add(url);
            entered->release();
            release->acquire();
            throw FeedError(FeedError::Kind::Network, QStringLiteral("Operation timed out"));
        });
        PollerRecorder recorder(*poller);
        poller->start();
        QVERIFY(entered->tryAcquire(1, 5000));
        poller->stop();
        release->release();
        QVERIFY(poller->wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(recorder.events,
                 (QStringList{QStringLiteral("log PTWC -> error: Operation timed out"),
                              QStringLiteral("updated PTWC <nothing>")}));
        QCOMPARE(recorder.outcomes,
                 QStringList{QStringLiteral("PTWC network: error: Operation timed out")});
        QCOMPARE(fetched->urls(), QStringList{TWO_FEEDS[0].second}); // NTWC never fetched
    }

    // The fetch and its options belong to the thread while it runs: a change
    // then is refused with a warning, and the cycle goes on with what it had.
    // Once the thread has ended they can be set again.
    void fetchIsFixedWhileRunning()
    {
        auto poller = started_poller(TWO_FEEDS);
        auto entered = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        poller->set_fetch([entered, release](const QString &) -> MaybeBulletin {
            entered->release();
            release->acquire();
            return bulletin(QStringLiteral("urn:first"));
        });
        PollerRecorder recorder(*poller);
        poller->start();
        QVERIFY(entered->tryAcquire(1, 5000)); // PTWC's request is under way
        FetchOptions options;
        options.timeout_ms = 1234;
        QTest::ignoreMessage(QtWarningMsg,
                             "AtomPoller::set_fetch: ignored while the poller is running");
        poller->set_fetch([](const QString &) -> MaybeBulletin {
            return bulletin(QStringLiteral("urn:second"));
        });
        QTest::ignoreMessage(QtWarningMsg,
                             "AtomPoller::set_fetch_options: ignored while the poller is running");
        poller->set_fetch_options(options);
        release->release(2); // PTWC's request and NTWC's
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, 5000);
        poller->stop();
        QVERIFY(poller->wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(recorder.events, (QStringList{QStringLiteral("updated PTWC urn:first"),
                                               QStringLiteral("updated NTWC urn:first")}));
        QCOMPARE(poller->fetch_options().timeout_ms, FetchOptions{}.timeout_ms);
        poller->set_fetch_options(options);
        QCOMPARE(poller->fetch_options().timeout_ms, 1234L);
    }

    void pauseArithmetic_data()
    {
        QTest::addColumn<int>("interval_ms");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("slices");
        QTest::newRow("default 180 s takes 901 slices") << POLL_INTERVAL_MS << 180.0 << 901;
        QTest::newRow("below the floor") << 100 << 0.5 << 3;
        QTest::newRow("at the floor") << 500 << 0.5 << 3;
        QTest::newRow("negative") << -5 << 0.5 << 3;
        QTest::newRow("one second") << 1000 << 1.0 << 5;
        QTest::newRow("slider minimum") << 5000 << 5.0 << 25;
    }
    void pauseArithmetic()
    {
        QFETCH(int, interval_ms);
        QFETCH(double, seconds);
        QFETCH(int, slices);
        AtomPoller poller({}, interval_ms);
        QCOMPARE(poller.interval(), seconds);
        int slept = 0;
        QCOMPARE(poller.pause([&] { ++slept; }), slices);
        QCOMPARE(slept, slices);
    }

    void pauseFollowsIntervalChangeAndStop()
    {
        AtomPoller poller({}, POLL_INTERVAL_MS);
        int slept = 0;
        // Shortened to 5 s after 50 slices (10 s): the pause ends at once.
        QCOMPARE(poller.pause([&] {
            if (++slept == 50)
                poller.set_interval_ms(5000);
        }),
                 50);
        // Lengthened mid-pause: the pause runs on to the new length (ten
        // sums of 0.2 fall just short of 2.0, so an eleventh slice follows).
        AtomPoller longer({}, 1000);
        slept = 0;
        QCOMPARE(longer.pause([&] {
            if (++slept == 2)
                longer.set_interval_ms(2000);
        }),
                 11);
        // Stopped mid-pause: no further slice.
        slept = 0;
        QCOMPARE(poller.pause([&] {
            if (++slept == 7)
                poller.stop();
        }),
                 7);
        QCOMPARE(poller.pause([&] { ++slept; }), 0);
    }
};

QTEST_GUILESS_MAIN(TestPollerCycle)
#include "tst_poller_cycle.moc"
