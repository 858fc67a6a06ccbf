// SPDX-License-Identifier: MIT
// In-process figures of the window:
//   alert  time from a changed bulletin leaving the poller's thread until the
//          warning box is on screen (median of runs); alert_sound_ms is only
//          until the window says an alarm sounds, which it does once the
//          alarm is started: the alarm as heard is bench_alarm's
//   big-feed  the longest stall of the window while the largest feed the
//          poller accepts fills the Live Feed page on screen, and memory
//   log    resident memory and the time of one log() call after N lines,
//          with the Logs page hidden (log) or on screen (log-visible)
//   hostile  the window polling a local HTTPS server that sends one hostile
//          feed body between normal ones: the longest stall of the window,
//          how long until the page holds the text, peak memory and memory
//          after the next normal cycle (from PTWC, or with "both" from both
//          feeds in the same cycle); or, with title-solid, title-words or
//          identifier, a new product whose title (unbroken, or words) or
//          identifier is as long as the body limit allows: the longest stall,
//          how long until its box shows, until the Logs page opened after
//          it holds the whole log, and the copy of the log, and memory
//   big-bulletin  a big product (an over-long title or identifier, a long
//          summary, many entries) between normal ones with a given page on
//          screen: resident memory before it and after the next two normal
//          cycles, the window's X id for a stall meter outside
// Usage: bench_window alert RUNS | bench_window log|log-visible LINES |
//        bench_window big-feed | bench_window hostile FEED.xml [both] |
//        bench_window hostile title-solid|title-words|identifier |
//        bench_window big-bulletin live|ptwc|logs|live-then-logs title|identifier|summary|entries
#include "dashboard/monitor_window.h"
#include "dashboard/page_fill.h"
#include "feeds/atom_parser.h"
#include "support/event_loop.h"
#include "support/https_test_server.h"
#include "support/process_status.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace swellguard;
using swellguard::test::peak_resident_kib;
using swellguard::test::Reply;
using swellguard::test::resident_kib;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Bulletin product(int n)
{
    return Bulletin{
        QStringLiteral("urn:bench:%1").arg(n), QStringLiteral("Tsunami Warning %1").arg(n),
        QStringLiteral("2026-01-01T00:00:%1Z").arg(n), QStringLiteral("TITLE: Tsunami Warning")};
}

// Emits bulletins from its own thread, as the poller does.
class Sender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void updated(const QString &key, const swellguard::MaybeBulletin &bulletin);
};

int bench_alert(int runs)
{
    MonitorWindow w(FeedTable{});
    w.show();
    QThread thread;
    Sender sender;
    sender.moveToThread(&thread);
    QObject::connect(&sender, &Sender::updated, &w, &MonitorWindow::handle_feed_update);
    thread.start();

    std::vector<double> box_ms, sound_ms;
    QElapsedTimer clock;
    bool box_seen = false, sound_seen = false;
    int n = 0;
    auto send = [&] {
        box_seen = sound_seen = false;
        clock.start();
        QMetaObject::invokeMethod(
            &sender, [&, k = n++] { Q_EMIT sender.updated(QStringLiteral("PTWC"), product(k)); });
    };
    QTimer poll; // watches for the box and the alarm
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (!sound_seen && w.alarm_sounding()) {
            sound_seen = true;
            sound_ms.push_back(clock.nsecsElapsed() / 1e6);
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !box_seen) {
            box_seen = true;
            box_ms.push_back(clock.nsecsElapsed() / 1e6);
        }
    });
    poll.start(1);
    // Closes each box once it is seen and the alarm plays, and sends the next
    // change; a box that does not come, or an alarm that does not play, ends
    // the run as a failure.
    test::AlertBoxWatch closer(test::every_alert_box, [&](QMessageBox *box) {
        QElapsedTimer waited;
        waited.start();
        while (!(box_seen && sound_seen) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        w._stop_alarm();
        box->buttons().first()->click();
        if (!(box_seen && sound_seen))
            QCoreApplication::exit(1);
        else if (int(box_ms.size()) > runs)
            QCoreApplication::quit();
        else
            QTimer::singleShot(300, &w, send);
    });
    // The first bulletin is the baseline; every later one is a new product.
    QTimer::singleShot(200, &w, send);
    QTimer::singleShot(600, &w, send);
    const std::optional<int> status = test::exec_for_at_most(10000 + runs * 5000);
    thread.quit();
    thread.wait();
    if (status != 0 || !closer.problem().isEmpty()) {
        const QString problem = closer.problem().isEmpty()
                                    ? QStringLiteral("a box or its alarm did not come")
                                    : closer.problem();
        std::fprintf(stderr, "alert: %s after %zu boxes\n", qPrintable(problem), box_ms.size());
        return 1;
    }
    // Drop the first alert: the media pipeline is set up then.
    box_ms.erase(box_ms.begin());
    sound_ms.erase(sound_ms.begin());
    std::printf("alert_box_ms %.2f\nalert_sound_ms %.2f\nalert_runs %zu\n", median(box_ms),
                median(sound_ms), box_ms.size());
    return 0;
}

int bench_log(int lines, bool logs_visible)
{
    MonitorWindow w(FeedTable{});
    w.sidebar->setCurrentRow(logs_visible ? MonitorWindow::ROW_LOGS : MonitorWindow::ROW_LIVE_FEED);
    w.show();
    const qint64 before = resident_kib();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i)
        w.log(QStringLiteral("PTWC -> no change %1").arg(i));
    const double fill_s = clock.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    std::vector<double> call_us;
    for (int i = 0; i < 101; ++i) {
        clock.start();
        w.log(QStringLiteral("NTWC -> no change"));
        call_us.push_back(clock.nsecsElapsed() / 1e3);
    }
    std::printf(
        "log_page %s\nlog_lines %d\nlog_fill_s %.1f\nlog_rss_growth_mib %.1f\nlog_call_us %.1f\n",
        logs_visible ? "visible" : "hidden", lines, fill_s, (resident_kib() - before) / 1024.0,
        median(call_us));
    return 0;
}

} // namespace

// A feed of `entries` entries, as large as the body limit lets a server send.
QString big_feed(int entries)
{
    QString xml =
        QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:bench:big</id>"
                       "<title>Big</title><updated>2026-01-01T00:00:00Z</updated>");
    for (int i = 0; i < entries; ++i)
        xml += QStringLiteral("<entry><title>Tsunami Information Statement %1</title>"
                              "<updated>2026-01-01T00:00:00Z</updated><summary>Category: "
                              "Information. Magnitude 6.1 off the coast, no tsunami threat. "
                              "%1</summary></entry>")
                   .arg(i);
    return xml + QStringLiteral("</feed>");
}

// The longest stall of the GUI thread: the longest gap between the beats of
// a 5 ms timer (or of beat() calls) since start().
class StallWatch {
public:
    explicit StallWatch(const QElapsedTimer &clock) : _clock(clock)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { beat(); });
    }
    void start()
    {
        _last_beat = _clock.elapsed();
        _timer.start(5);
    }
    void stop() { _timer.stop(); }
    void beat()
    {
        _longest = std::max(_longest, _clock.elapsed() - _last_beat);
        _last_beat = _clock.elapsed();
    }
    qint64 longest() const { return _longest; }

private:
    const QElapsedTimer &_clock;
    QTimer _timer;
    qint64 _last_beat = 0;
    qint64 _longest = 0;
};

// The largest feed the poller accepts arrives while the Live Feed page is on
// screen: the longest stall of the GUI thread (a 5 ms heartbeat's longest
// gap) until the page holds it all, and resident memory before it, with it,
// and after the next cycle brings a normal bulletin again.
int bench_big_feed()
{
    int entries = 1;
    while (big_feed(entries * 2).toUtf8().size() < FetchOptions().max_body)
        entries *= 2;
    while (big_feed(entries + 500).toUtf8().size() < FetchOptions().max_body)
        entries += 500;
    const QString xml = big_feed(entries);
    const Bulletin big = *parse_atom_bulletin(xml); // on the poller's thread in the program
    QString small_xml = big_feed(1);
    const Bulletin small = *parse_atom_bulletin(small_xml);

    MonitorWindow w(FeedTable{});
    w.resize(1000, 950);
    w.show();
    const auto settle = [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    w.handle_feed_update(QStringLiteral("PTWC"), small);
    w.handle_feed_update(QStringLiteral("NTWC"), small);
    settle();
    const qint64 before = resident_kib();

    QElapsedTimer clock;
    clock.start();
    StallWatch heartbeat(clock);
    heartbeat.start();
    const qint64 expected = w._build_live_feed().size() - small.full.size() + big.full.size();
    QTimer::singleShot(20, &w, [&] {
        heartbeat.beat();
        w.handle_feed_update(QStringLiteral("PTWC"), big); // same product, no alert
    });
    qint64 filled_ms = -1;
    while (clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (w.page_live->document()->characterCount() - 1 >= expected) {
            filled_ms = clock.elapsed() - 20;
            break;
        }
    }
    const qint64 settle_until = clock.elapsed() + 300;
    while (clock.elapsed() < settle_until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    heartbeat.stop();
    const qint64 with_big = resident_kib();

    w.handle_feed_update(QStringLiteral("PTWC"), small); // the next, normal cycle
    settle();
    const qint64 after = resident_kib();
    std::printf("big_feed_bytes %lld\nbig_feed_entries %d\nbig_page_chars %lld\n"
                "big_stall_max_ms %lld\nbig_fill_ms %lld\nrss_before_kib %lld\n"
                "rss_big_kib %lld\nrss_after_kib %lld\n",
                (long long)xml.toUtf8().size(), entries, (long long)expected,
                (long long)heartbeat.longest(), (long long)filled_ms, (long long)before,
                (long long)with_big, (long long)after);
    return filled_ms < 0 ? 1 : 0;
}

// The window polls a server on 127.0.0.1 (on a thread of its own) once a
// second. PTWC's feed is normal, then the hostile body for one cycle, then
// normal again; NTWC's is always normal, or the same as PTWC's. The normal body is the hostile one
// with a short summary, the same product, so no alert box interrupts the
// page. Measured on the Live Feed page on screen: a 5 ms heartbeat's longest
// gap from the cycle before the hostile body until a normal one is shown
// again, the time from the hostile bulletin leaving the poller's thread until
// the page holds all of it, and resident memory.
int bench_hostile(const QString &path, bool both_feeds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 2;
    }
    const QByteArray hostile = file.readAll();
    const qsizetype summary = hostile.indexOf("<summary");
    const qsizetype summary_end = hostile.indexOf("</summary>", summary);
    if (summary < 0 || summary_end < 0) {
        std::fprintf(stderr, "%s has no summary\n", qPrintable(path));
        return 2;
    }
    const QByteArray normal = hostile.left(summary) +
                              "<summary>No tsunami threat. This is a normal bulletin.</summary>" +
                              hostile.mid(summary_end + int(sizeof "</summary>") - 1);

    enum Phase { NORMAL_BEFORE, HOSTILE, NORMAL_AFTER };
    std::atomic<int> phase{NORMAL_BEFORE};
    std::atomic<int> hostile_served{0};
    QThread server_thread;
    server_thread.start();
    QObject server_home;
    server_home.moveToThread(&server_thread);
    test::HttpsTestServer *server = nullptr;
    QMetaObject::invokeMethod(
        &server_home,
        [&] {
            server = new test::HttpsTestServer;
            server->set_handler([&](const QString &request) {
                Reply reply;
                reply.body = normal;
                if ((both_feeds || request == test::PTWC_PATH) && phase.load() == HOSTILE) {
                    reply.body = hostile;
                    ++hostile_served;
                }
                return reply;
            });
        },
        Qt::BlockingQueuedConnection);

    FetchOptions options;
    options.ca_bundle = test::HttpsTestServer::ca_bundle();
    MonitorWindow w(test::both_feeds(*server), options);
    w.poller->set_interval_ms(1000);
    w.resize(1000, 950);
    w.show();

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> hostile_left_ms{-1}; // on the poller's thread
    std::atomic<bool> hostile_refused{false};
    std::atomic<int> normal_after_left{0};
    QObject::connect(
        w.poller.get(), &AtomPoller::updated, w.poller.get(),
        [&](const QString &key, const MaybeBulletin &bulletin) {
            if (key != u"PTWC")
                return;
            if (!bulletin) {
                if (phase.load() == HOSTILE && hostile_served.load() > 0)
                    hostile_refused.store(true);
                return;
            }
            qint64 unset = -1; // the first hostile bulletin: later cycles send it again
            if (bulletin->full.size() > 100000)
                hostile_left_ms.compare_exchange_strong(unset, clock.elapsed());
            else if (phase.load() == NORMAL_AFTER)
                ++normal_after_left;
        },
        Qt::DirectConnection);
    const auto run_until = [&](const std::function<bool()> &done, qint64 limit_ms) {
        const qint64 end = clock.elapsed() + limit_ms;
        while (!done() && clock.elapsed() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    // Cheap tests first: the page holding a large text is read every 5 ms.
    const auto page_holds = [&](bool exactly) {
        const std::optional<Bulletin> ptwc = w.latest.value(QStringLiteral("PTWC"));
        const QTextDocument *page = w.page_live->document();
        if (!ptwc || page->characterCount() - 1 < ptwc->full.size())
            return false;
        const QString live = w._build_live_feed();
        if (exactly)
            return page->characterCount() - 1 == live.size() && w.page_live->toPlainText() == live;
        return page->characterCount() - 1 >= live.size() && live.endsWith(page->lastBlock().text());
    };
    const auto page_shows_latest = [&] {
        return page_holds(false);
    };
    const auto normal_shown = [&] {
        return w.latest.value(QStringLiteral("NTWC")) && page_holds(true);
    };
    // Two normal cycles: the first requests set up TLS and the page.
    if (!run_until([&] { return normal_shown() && clock.elapsed() > 2500; }, 20000)) {
        std::fprintf(stderr, "no normal bulletin reached the page\n");
        return 1;
    }
    run_until([] { return false; }, 500);
    const qint64 before = resident_kib();

    StallWatch heartbeat(clock);
    heartbeat.start();
    phase.store(HOSTILE);
    const bool arrived =
        run_until([&] { return hostile_left_ms.load() >= 0 || hostile_refused.load(); }, 30000);
    const bool filled = hostile_left_ms.load() >= 0 && run_until(page_shows_latest, 60000);
    const qint64 filled_ms = filled ? clock.elapsed() - hostile_left_ms.load() : -1;
    const qint64 page_chars = w.page_live->document()->characterCount() - 1;
    const qint64 text_chars = w._build_live_feed().size();
    run_until([] { return false; }, 300);
    const qint64 with_hostile = resident_kib();

    phase.store(NORMAL_AFTER);
    const bool back =
        run_until([&] { return normal_after_left.load() > 0 && normal_shown(); }, 30000);
    run_until([] { return false; }, 300);
    heartbeat.stop();
    run_until([] { return false; }, 700);
    const qint64 after = resident_kib();
    const qint64 peak = peak_resident_kib();

    w.poller->stop();
    w.poller->wait();
    QMetaObject::invokeMethod(
        &server_home, [&] { delete server; }, Qt::BlockingQueuedConnection);
    server_thread.quit();
    server_thread.wait();
    std::printf("hostile_refused %d\nhostile_body_bytes %lld\nhostile_text_chars "
                "%lld\nhostile_page_chars %lld\n"
                "hostile_stall_max_ms %lld\nhostile_fill_ms %lld\nrss_before_kib %lld\n"
                "rss_hostile_kib %lld\nrss_peak_kib %lld\nrss_after_kib %lld\n",
                int(hostile_refused.load()), (long long)hostile.size(), (long long)text_chars,
                (long long)page_chars, (long long)heartbeat.longest(), (long long)filled_ms,
                (long long)before, (long long)with_hostile, (long long)peak, (long long)after);
    if (!arrived)
        std::fprintf(stderr, "no result for the hostile body\n");
    return arrived && (filled || hostile_refused.load()) && back ? 0 : 1;
}

// The window polls a server on 127.0.0.1 once a second. PTWC's feed is a
// normal product, then for one cycle a new product with an over-long title
// or identifier, then the normal one again (another product, a normal box);
// NTWC's is normal. Every box is closed once it is seen; after the hostile
// one, the Logs page is opened on screen, the whole log copied, and the Live
// Feed shown again.
int bench_hostile_product(const QString &kind)
{
    const QString updated = QStringLiteral("2026-01-01T00:00:00Z");
    const QByteArray normal = test::atom_feed(QStringLiteral("urn:bench:normal"), updated);
    QByteArray hostile;
    if (kind == u"title-solid") {
        hostile =
            test::atom_feed(QStringLiteral("urn:bench:hostile"), updated, QString(2000000, u'x'));
    } else if (kind == u"title-words") {
        QString words;
        while (words.size() < 2000000)
            words += QStringLiteral("tsunami ");
        hostile =
            test::atom_feed(QStringLiteral("urn:bench:hostile"), updated, words.left(2000000));
    } else {
        hostile = test::atom_feed(QStringLiteral("urn:") + QString(200000, u'i'), updated);
    }

    enum Phase { NORMAL_BEFORE, HOSTILE, NORMAL_AFTER };
    std::atomic<int> phase{NORMAL_BEFORE};
    QThread server_thread;
    server_thread.start();
    QObject server_home;
    server_home.moveToThread(&server_thread);
    test::HttpsTestServer *server = nullptr;
    QMetaObject::invokeMethod(
        &server_home,
        [&] {
            server = new test::HttpsTestServer;
            server->set_handler([&](const QString &request) {
                Reply reply;
                reply.body =
                    request == test::PTWC_PATH && phase.load() == HOSTILE ? hostile : normal;
                return reply;
            });
        },
        Qt::BlockingQueuedConnection);

    FetchOptions options;
    options.ca_bundle = test::HttpsTestServer::ca_bundle();
    MonitorWindow w(test::both_feeds(*server), options);
    w.sound_enabled = false;
    w.poller->set_interval_ms(1000);
    w.resize(1000, 950);
    w.show();

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> hostile_left_ms{-1}; // on the poller's thread
    std::atomic<int> normal_after_left{0};
    QObject::connect(
        w.poller.get(), &AtomPoller::updated, w.poller.get(),
        [&](const QString &key, const MaybeBulletin &bulletin) {
            if (key != u"PTWC" || !bulletin)
                return;
            qint64 unset = -1;
            if (bulletin->identifier != u"urn:bench:normal")
                hostile_left_ms.compare_exchange_strong(unset, clock.elapsed());
            else if (phase.load() == NORMAL_AFTER)
                ++normal_after_left;
        },
        Qt::DirectConnection);
    qint64 box_seen_ms = -1;
    int boxes = 0;
    test::AlertBoxWatch closer(
        test::every_alert_box,
        [&](QMessageBox *box) {
            if (box->isVisible() && hostile_left_ms.load() >= 0 && box_seen_ms < 0)
                box_seen_ms = clock.elapsed() - hostile_left_ms.load();
            ++boxes;
            box->buttons().first()->click();
        },
        60000);
    const auto run_until = [&](const std::function<bool()> &done, qint64 limit_ms) {
        const qint64 end = clock.elapsed() + limit_ms;
        while (!done() && clock.elapsed() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    const auto settled = [&] {
        return w.latest.value(QStringLiteral("NTWC")) && test::open_alert_boxes().isEmpty();
    };
    if (!run_until([&] { return settled() && clock.elapsed() > 2500; }, 20000)) {
        std::fprintf(stderr, "no normal bulletin came\n");
        return 1;
    }
    run_until([] { return false; }, 500);
    const qint64 before = resident_kib();

    StallWatch heartbeat(clock);
    heartbeat.start();
    phase.store(HOSTILE);
    const bool boxed = run_until([&] { return box_seen_ms >= 0; }, 30000);
    run_until([&] { return test::open_alert_boxes().isEmpty(); }, 10000);
    phase.store(NORMAL_AFTER); // the next cycles are normal
    run_until([] { return false; }, 300);

    const qint64 opened_at = clock.elapsed();
    w.sidebar->setCurrentRow(MonitorWindow::ROW_LOGS);
    const qint64 open_call_ms = clock.elapsed() - opened_at;
    const bool opened = run_until([&] { return !log_page_filling(w.page_logs); }, 30000);
    const qint64 logs_open_ms = clock.elapsed() - opened_at;
    run_until([] { return false; }, 300);
    const qint64 log_chars = w.page_logs->document()->characterCount() - 1;
    const qint64 copy_at = clock.elapsed();
    w.page_logs->selectAll();
    w.page_logs->copy();
    const qint64 copy_ms = clock.elapsed() - copy_at;
    heartbeat.beat();
    w.page_logs->moveCursor(QTextCursor::End);
    w.sidebar->setCurrentRow(MonitorWindow::ROW_LIVE_FEED);
    const qint64 with_hostile = resident_kib();

    const bool back =
        run_until([&] { return normal_after_left.load() > 0 && settled() && boxes >= 2; }, 30000);
    run_until([] { return false; }, 300);
    heartbeat.stop();
    run_until([] { return false; }, 700);
    const qint64 after = resident_kib();
    const qint64 peak = peak_resident_kib();

    w.poller->stop();
    w.poller->wait();
    QMetaObject::invokeMethod(
        &server_home, [&] { delete server; }, Qt::BlockingQueuedConnection);
    server_thread.quit();
    server_thread.wait();
    std::printf("product_kind %s\nproduct_body_bytes %lld\nproduct_stall_max_ms %lld\n"
                "product_box_ms %lld\nproduct_logs_open_call_ms %lld\n"
                "product_logs_open_ms %lld\nproduct_log_chars %lld\nproduct_copy_ms %lld\n"
                "rss_before_kib %lld\nrss_hostile_kib %lld\nrss_peak_kib %lld\n"
                "rss_after_kib %lld\n",
                qPrintable(kind), (long long)hostile.size(), (long long)heartbeat.longest(),
                (long long)box_seen_ms, (long long)open_call_ms, (long long)logs_open_ms,
                (long long)log_chars, (long long)copy_ms, (long long)before,
                (long long)with_hostile, (long long)peak, (long long)after);
    if (!boxed)
        std::fprintf(stderr, "no box for the hostile product\n");
    if (!closer.problem().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(closer.problem()));
    return boxed && opened && back && closer.problem().isEmpty() ? 0 : 1;
}

// A feed whose one product is big in one way: a title of 2,000,000
// characters, an identifier of 200,000, one entry whose summary is a
// paragraph of 1.9 MB, or 10,000 entries.
QByteArray big_feed(const QString &kind, const QString &updated)
{
    if (kind == u"title")
        return test::atom_feed(QStringLiteral("urn:bench:big"), updated, QString(2000000, u'x'));
    if (kind == u"identifier")
        return test::atom_feed(QStringLiteral("urn:") + QString(200000, u'i'), updated);
    QString entries;
    if (kind == u"summary") {
        QString words;
        while (words.size() < 1900000)
            words += QStringLiteral("tsunami ");
        entries = QStringLiteral("<entry><title>Region One</title><updated>%1</updated>"
                                 "<summary>%2</summary></entry>\n")
                      .arg(updated, words.left(1900000));
    } else {
        for (int n = 0; n < 10000; ++n)
            entries += QStringLiteral("<entry><title>Region %1</title><updated>%2</updated>"
                                      "<summary>No tsunami threat.</summary></entry>\n")
                           .arg(n)
                           .arg(updated);
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
               "  <id>urn:bench:big</id>\n  <title>Tsunami Information Statement</title>\n"
               "  <updated>%1</updated>\n%2</feed>\n")
        .arg(updated, entries)
        .toUtf8();
}

// The window polls a server on 127.0.0.1 once a second, with PAGE on
// screen: live, ptwc or logs, or live-then-logs (the Live Feed, and the Logs
// page opened once the big product is gone). PTWC's feed is a normal
// product, then for one cycle the big one (KIND, as big_feed makes it), then
// a normal one again (another product); every box is closed once it is seen.
// Prints the window's X id first ("window ID"), then waits 2 s, so that a
// meter outside (bench/ping_stall) can watch the GUI thread from the start
// of the big cycle; then the times of each step from that line on, and
// resident memory (VmRSS) before the big cycle, with it, and after the
// second normal cycle that follows. With live-then-logs, "opening_logs 1"
// is printed 1.5 s before the Logs page is opened; "measured 1" 1.5 s before
// the window goes.
int bench_big_bulletin(const QString &page, const QString &kind)
{
    const QString updated = QStringLiteral("2026-01-01T00:00:00Z");
    const QByteArray normal = test::atom_feed(QStringLiteral("urn:bench:normal"), updated);
    const QByteArray normal_again = test::atom_feed(QStringLiteral("urn:bench:again"), updated);
    const QByteArray big = big_feed(kind, updated);

    enum Phase { NORMAL_BEFORE, BIG, NORMAL_AFTER };
    std::atomic<int> phase{NORMAL_BEFORE};
    QThread server_thread;
    server_thread.start();
    QObject server_home;
    server_home.moveToThread(&server_thread);
    test::HttpsTestServer *server = nullptr;
    QMetaObject::invokeMethod(
        &server_home,
        [&] {
            server = new test::HttpsTestServer;
            server->set_handler([&](const QString &request) {
                Reply reply;
                if (request != test::PTWC_PATH || phase.load() == NORMAL_BEFORE)
                    reply.body = normal;
                else
                    reply.body = phase.load() == BIG ? big : normal_again;
                return reply;
            });
        },
        Qt::BlockingQueuedConnection);

    FetchOptions options;
    options.ca_bundle = test::HttpsTestServer::ca_bundle();
    MonitorWindow w(test::both_feeds(*server), options);
    w.sound_enabled = false;
    w.poller->set_interval_ms(1000);
    w.resize(1000, 950);
    w.show();
    const int row = page == u"ptwc"   ? MonitorWindow::ROW_PTWC
                    : page == u"logs" ? MonitorWindow::ROW_LOGS
                                      : MonitorWindow::ROW_LIVE_FEED;
    w.sidebar->setCurrentRow(row);

    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> big_arrived{false};
    std::atomic<int> normal_after{0};
    QObject::connect(
        w.poller.get(), &AtomPoller::updated, w.poller.get(),
        [&](const QString &key, const MaybeBulletin &bulletin) {
            if (key != u"PTWC" || !bulletin)
                return;
            if (bulletin->identifier == u"urn:bench:again")
                ++normal_after;
            else if (bulletin->identifier != u"urn:bench:normal")
                big_arrived.store(true);
        },
        Qt::DirectConnection);
    int boxes = 0;
    test::AlertBoxWatch closer(
        test::every_alert_box,
        [&](QMessageBox *box) {
            ++boxes;
            box->buttons().first()->click();
        },
        120000);
    const auto run_until = [&](const std::function<bool()> &done, qint64 limit_ms) {
        const qint64 end = clock.elapsed() + limit_ms;
        while (!done() && clock.elapsed() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    QTextEdit *text_page = row == MonitorWindow::ROW_PTWC   ? w.page_ptwc
                           : row == MonitorWindow::ROW_LOGS ? w.page_logs
                                                            : w.page_live;
    // The page on screen holds what it is to show (the Logs page: all of
    // the log).
    const auto page_done = [&] {
        if (text_page == w.page_logs)
            return !log_page_filling(w.page_logs);
        const std::optional<Bulletin> ptwc = w.latest.value(QStringLiteral("PTWC"));
        const QString expected = text_page == w.page_live ? w._build_live_feed()
                                 : ptwc                   ? ptwc->full
                                                          : QString();
        return text_page->document()->characterCount() - 1 >= shown_text(expected).size();
    };
    const auto settled = [&] {
        return w.latest.value(QStringLiteral("NTWC")) && test::open_alert_boxes().isEmpty();
    };
    if (!run_until([&] { return settled() && clock.elapsed() > 2500; }, 20000)) {
        std::fprintf(stderr, "no normal bulletin came\n");
        return 1;
    }
    std::printf("window %llu\n", (unsigned long long)w.winId());
    std::fflush(stdout);
    const qint64 zero = clock.elapsed(); // the times printed are from here
    run_until([] { return false; }, 2000);
    const qint64 before = resident_kib();

    const qint64 big_at = clock.elapsed() - zero;
    phase.store(BIG);
    const bool arrived = run_until([&] { return big_arrived.load(); }, 30000) &&
                         run_until([&] { return boxes >= 1 && settled(); }, 30000);
    phase.store(NORMAL_AFTER);
    const bool shown = run_until(page_done, 60000);
    const qint64 big_shown_at = clock.elapsed() - zero;
    const qint64 with_big = resident_kib();
    const bool back = run_until(
        [&] { return normal_after.load() >= 2 && boxes >= 2 && settled() && page_done(); }, 60000);
    const qint64 back_at = clock.elapsed() - zero;
    run_until([] { return false; }, 700);
    const qint64 after = resident_kib();
    qint64 logs_open_at = -1;
    qint64 logs_open_ms = -1;
    qint64 after_logs = -1;
    if (page == u"live-then-logs") {
        // Said first, for a second meter outside to start on.
        std::printf("opening_logs 1\n");
        std::fflush(stdout);
        run_until([] { return false; }, 1500);
        logs_open_at = clock.elapsed() - zero;
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LOGS);
        run_until([&] { return !log_page_filling(w.page_logs); }, 30000);
        logs_open_ms = clock.elapsed() - zero - logs_open_at;
        run_until([] { return false; }, 700);
        after_logs = resident_kib();
    }
    run_until([] { return false; }, 500);
    const qint64 end_at = clock.elapsed() - zero;
    const qint64 peak = peak_resident_kib();
    // Said before the window goes, for the meters outside to stop on.
    std::printf("measured 1\n");
    std::fflush(stdout);
    run_until([] { return false; }, 1500);

    w.poller->stop();
    w.poller->wait();
    QMetaObject::invokeMethod(
        &server_home, [&] { delete server; }, Qt::BlockingQueuedConnection);
    server_thread.quit();
    server_thread.wait();
    std::printf("page %s\nkind %s\nbody_bytes %lld\nbig_at_ms %lld\nbig_shown_at_ms %lld\n"
                "back_at_ms %lld\nlogs_open_at_ms %lld\nlogs_open_ms %lld\nend_at_ms %lld\n"
                "rss_before_kib %lld\nrss_big_kib %lld\nrss_peak_kib %lld\nrss_after_kib %lld\n"
                "rss_after_logs_kib %lld\n",
                qPrintable(page), qPrintable(kind), (long long)big.size(), (long long)big_at,
                (long long)big_shown_at, (long long)back_at, (long long)logs_open_at,
                (long long)logs_open_ms, (long long)end_at, (long long)before, (long long)with_big,
                (long long)peak, (long long)after, (long long)after_logs);
    if (!arrived || !shown || !back)
        std::fprintf(stderr, "big product: arrived %d, shown %d, back %d\n", int(arrived),
                     int(shown), int(back));
    if (!closer.problem().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(closer.problem()));
    return arrived && shown && back && closer.problem().isEmpty() ? 0 : 1;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const int n = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 0;
    if (what == u"alert")
        return bench_alert(std::max(n, 3));
    if (what == u"big-feed")
        return bench_big_feed();
    const QString hostile_kind = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    if (what == u"hostile" && (hostile_kind == u"title-solid" || hostile_kind == u"title-words" ||
                               hostile_kind == u"identifier"))
        return bench_hostile_product(hostile_kind);
    if (what == u"hostile" && argc > 2)
        return bench_hostile(QString::fromLocal8Bit(argv[2]),
                             argc > 3 && argv[3] == QByteArray("both"));
    if (what == u"big-bulletin" && argc > 3)
        return bench_big_bulletin(QString::fromLatin1(argv[2]), QString::fromLatin1(argv[3]));
    if (what == u"log" || what == u"log-visible")
        return bench_log(std::max(n, 1), what == u"log-visible");
    std::fprintf(stderr, "usage: bench_window alert RUNS | bench_window log|log-visible LINES | "
                         "bench_window big-feed | bench_window hostile FEED.xml [both] | "
                         "bench_window hostile title-solid|title-words|identifier | "
                         "bench_window big-bulletin live|ptwc|logs|live-then-logs "
                         "title|identifier|summary|entries\n");
    return 2;
}

#include "bench_window.moc"
