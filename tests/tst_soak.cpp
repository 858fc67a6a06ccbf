// SPDX-License-Identifier: MIT
// A long unattended run: the window and its poller against a local server at
// the shortest interval for SWELLGUARD_SOAK_CYCLES cycles (default 2000), or,
// with SWELLGUARD_SOAK_SECONDS, for that many seconds after the warm-up,
// with products changing and boxes closed as they appear. Afterwards every
// change has its log lines, no file descriptor has leaked, no alarm's audio
// sink is left once the last alarm has ended, and resident
// memory has grown, per cycle after the warm-up, by no more than what the
// window's log keeps for that cycle's lines plus 1 KiB. What the log keeps is
// measured on the same window at the end: the cycles' lines are logged once
// more through log() and the heap bytes that adds are counted. Run by
// scripts/soak, not by the test suite: it takes about twenty minutes.
#include "dashboard/monitor_window.h"
#include "support/https_test_server.h"
#include "support/process_status.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace swellguard;
using swellguard::test::HttpsTestServer;
using swellguard::test::log_lines;
using swellguard::test::open_fds;
using swellguard::test::resident_kib;

namespace {

// Bytes the allocator has handed out and not had back, over all its arenas
// (the poller's thread has one of its own).
qint64 heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Ends the run when the GUI thread has not come back to its event loop for a
// minute: it writes every thread's stack (gdb, if installed) to standard
// error, which scripts/soak keeps in its log, and exits with status 3. A soak
// that freezes would otherwise sit until the test watchdog's hours run out,
// with no word of where it stopped.
class GuiStallWatch {
public:
    explicit GuiStallWatch(std::chrono::seconds limit) : _limit(limit)
    {
        QObject::connect(&_beat, &QTimer::timeout, [this] { ++_beats; });
        _beat.start(1000);
        // Lets the debugger started below read this process, whatever the
        // system's ptrace policy.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        _thread = std::thread([this] { watch(); });
    }
    ~GuiStallWatch()
    {
        _done = true;
        _thread.join();
    }
    GuiStallWatch(const GuiStallWatch &) = delete;
    GuiStallWatch &operator=(const GuiStallWatch &) = delete;

private:
    void watch()
    {
        long last = -1;
        auto unchanged_since = std::chrono::steady_clock::now();
        while (!_done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long beats = _beats;
            const auto now = std::chrono::steady_clock::now();
            if (beats != last) {
                last = beats;
                unchanged_since = now;
            } else if (now - unchanged_since >= _limit) {
                std::fprintf(stderr, "soak: the GUI thread has not answered for %lld s; stacks:\n",
                             static_cast<long long>(_limit.count()));
                std::fflush(stderr);
                write_stacks();
                std::_Exit(3);
            }
        }
    }
    static void write_stacks()
    {
        const std::string pid = std::to_string(getpid());
        const pid_t child = fork();
        if (child == 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execlp("gdb", "gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt",
                   static_cast<char *>(nullptr));
            std::fprintf(stderr, "soak: gdb could not be started\n");
            std::_Exit(127);
        }
        if (child > 0)
            waitpid(child, nullptr, 0);
    }

    const std::chrono::seconds _limit;
    QTimer _beat;
    std::atomic<long> _beats{0};
    std::atomic<bool> _done{false};
    std::thread _thread;
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsUnattended()
    {
        const int cycles = qEnvironmentVariableIntValue("SWELLGUARD_SOAK_CYCLES") > 0
                               ? qEnvironmentVariableIntValue("SWELLGUARD_SOAK_CYCLES")
                               : 2000;
        const int warm_up = 100;
        // Allowed beyond what the log keeps, per cycle.
        const qint64 slack_per_cycle = 1024;

        const GuiStallWatch stall_watch(std::chrono::seconds(60));
        HttpsTestServer server;
        int ptwc_requests = 0, ntwc_requests = 0, ptwc_changes = 0, ntwc_changes = 0;
        server.set_handler([&](const QString &path) {
            // The server keeps what every request said for the tests that read
            // it; this one reads none, and the server shares the process
            // whose memory is watched.
            server.paths.clear();
            server.raw_requests.clear();
            test::Reply reply;
            if (path.contains(u"PHEB")) {
                // A new product every 10th cycle.
                const int n = ptwc_requests++;
                if (n > 0 && n % 10 == 0)
                    ++ptwc_changes;
                reply.body =
                    test::atom_feed(QStringLiteral("urn:ptwc:%1").arg(n / 10), QStringLiteral("U"));
            } else {
                // A revision every 7th cycle.
                const int n = ntwc_requests++;
                if (n > 0 && n % 7 == 0)
                    ++ntwc_changes;
                if (n > 0 && n % 1000 == 0)
                    qInfo("soak: cycle %d", n); // where a run that stops stopped
                reply.body = test::atom_feed(QStringLiteral("urn:ntwc"),
                                             QStringLiteral("rev-%1").arg(n / 7));
            }
            return reply;
        });
        MonitorWindow w(test::both_feeds(server), test::test_fetch_options());
        w.poller->set_interval_ms(0); // the shortest pause the poller allows
        // SWELLGUARD_SOAK_ALARMS=off: the same run with the sound off, so that
        // what the alarms cost can be told from what the cycles cost.
        const bool alarms = qEnvironmentVariable("SWELLGUARD_SOAK_ALARMS") != u"off";
        w.sound_enabled = alarms;

        // Somebody closes each box soon after it appears.
        test::AlertBoxWatch closer(test::every_alert_box,
                                   [](QMessageBox *box) { box->buttons().first()->click(); });

        QTRY_VERIFY_WITH_TIMEOUT(ntwc_requests >= warm_up, 600000);
        QTest::qWait(300);
        const int cycles_start = ntwc_requests;
        const qint64 rss_start = resident_kib();
        const qint64 heap_start = heap_in_use();
        const qsizetype fds_start = open_fds();
        const qsizetype lines_start = log_lines(w.page_logs).size();
        QElapsedTimer clock;
        clock.start();

        const qint64 soak_ms = qEnvironmentVariableIntValue("SWELLGUARD_SOAK_SECONDS") * 1000LL;
        if (soak_ms > 0)
            QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= soak_ms, soak_ms + 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(ntwc_requests >= cycles, 3 * 3600 * 1000);
        w.poller->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.poller->isFinished() && !QApplication::activeModalWidget(),
                                 30000);
        QVERIFY2(closer.problem().isEmpty(), qPrintable(closer.problem()));
        QCoreApplication::processEvents();
        QTest::qWait(300);

        const qint64 seconds = clock.elapsed() / 1000;
        const int soak_cycles = ntwc_requests - cycles_start;
        QVERIFY2(soak_cycles > 0, "no cycle after the warm-up: SWELLGUARD_SOAK_CYCLES too small");
        const qint64 rss_end = resident_kib();
        const qint64 heap_end = heap_in_use();
        const qsizetype fds_end = open_fds();
        const QStringList lines = log_lines(w.page_logs);
        const QStringList added = lines.mid(lines_start);

        // What log() keeps for those lines, on this window's log at its size.
        const qint64 heap_before_replay = heap_in_use();
        for (const QString &line : added)
            w.log(line);
        const qint64 log_bytes = heap_in_use() - heap_before_replay;

        const qint64 growth_per_cycle = (rss_end - rss_start) * 1024 / soak_cycles;
        const qint64 heap_per_cycle = (heap_end - heap_start) / soak_cycles;
        const qint64 log_per_cycle = log_bytes / soak_cycles;
        const bool memory_met = growth_per_cycle <= log_per_cycle + slack_per_cycle;
        qInfo("soak: %d PTWC and %d NTWC requests; %d new products, %d revisions", ptwc_requests,
              ntwc_requests, ptwc_changes, ntwc_changes);
        if (!alarms)
            qInfo("soak: alarms off (SWELLGUARD_SOAK_ALARMS=off)");
        qInfo("soak: %d cycles after a warm-up of %d, in %lld s (%.2f s a cycle, the poller's "
              "shortest pause)",
              soak_cycles, cycles_start, seconds, double(clock.elapsed()) / 1000.0 / soak_cycles);
        qInfo("soak: resident %lld KiB after warm-up, %lld KiB at the end (%+lld KiB)", rss_start,
              rss_end, rss_end - rss_start);
        qInfo("soak: heap in use %lld KiB after warm-up, %lld KiB at the end (%+lld KiB)",
              heap_start / 1024, heap_end / 1024, (heap_end - heap_start) / 1024);
        qInfo("soak: %lld log lines added; log() keeps %lld bytes for them (%lld a line)",
              qint64(added.size()), log_bytes, added.isEmpty() ? 0 : log_bytes / added.size());
        qInfo("soak: per cycle: resident %+lld bytes, heap %+lld bytes, log %lld bytes",
              growth_per_cycle, heap_per_cycle, log_per_cycle);
        qInfo("soak: resident growth per cycle %lld bytes against log %lld + %lld bytes: %s",
              growth_per_cycle, log_per_cycle, slack_per_cycle, memory_met ? "met" : "missed");
        qInfo("soak: open file descriptors %lld after warm-up, %lld at the end", qint64(fds_start),
              qint64(fds_end));

        // Every alarm's stream is given back once its sound has ended: a
        // stream kept per alarm would stay on the sound server.
        QTRY_VERIFY_WITH_TIMEOUT(!w.alarm_sounding(), 30000);
        QTest::qWait(100); // the stream's release, on the sound server
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        QVERIFY(pactl.waitForFinished(10000));
        const qsizetype streams_left = QString::fromUtf8(pactl.readAllStandardOutput())
                                           .count(QStringLiteral("application.process.id = \"%1\"")
                                                      .arg(QCoreApplication::applicationPid()));
        qInfo("soak: audio streams left once the last alarm ended: %lld", qint64(streams_left));
        QCOMPARE(streams_left, qsizetype(0));

        // No alert missed: every change has its change line and its product line.
        QCOMPARE(lines.filter(QStringLiteral("PTWC -> NEW PRODUCT")).size(),
                 qsizetype(ptwc_changes));
        QCOMPARE(lines.filter(QStringLiteral("NTWC -> REVISION")).size(), qsizetype(ntwc_changes));
        QCOMPARE(lines.filter(QStringLiteral("PRODUCT: [")).size(),
                 qsizetype(ptwc_changes + ntwc_changes));
        QCOMPARE(lines.filter(QStringLiteral(" -> error: ")).size(), 0);
        QVERIFY2(fds_end <= fds_start + 2, "file descriptors leaked");
        QVERIFY2(memory_met, "resident memory grew beyond what the log keeps");
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
