// SPDX-License-Identifier: MIT
// A long unattended run: the window and its poller against a local server at
// the shortest interval for SWELLGUARD_SOAK_CYCLES cycles (default 2000),
// with products changing and boxes closed as they appear. Afterwards memory
// has grown no more than the log's lines explain, no file descriptor has
// leaked, and every change has its log lines. Run by scripts/soak, not by
// the test suite: it takes about twenty minutes.
#include "dashboard/monitor_window.h"
#include "support/https_test_server.h"
#include "support/process_status.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace swellguard;
using swellguard::test::HttpsTestServer;
using swellguard::test::log_lines;
using swellguard::test::open_fds;
using swellguard::test::resident_kib;

class TestSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsUnattended()
    {
        const int cycles = qEnvironmentVariableIntValue("SWELLGUARD_SOAK_CYCLES") > 0
                               ? qEnvironmentVariableIntValue("SWELLGUARD_SOAK_CYCLES")
                               : 2000;
        const int warm_up = 100;

        // What one log line costs in a log page of this size, for the
        // memory budget below.
        qint64 per_line_bytes = 0;
        {
            QTextEdit scratch;
            const qint64 before = resident_kib();
            for (int i = 0; i < 20000; ++i)
                scratch.append(QStringLiteral("[2026-01-01 00:00:00] PTWC -> no change %1").arg(i));
            per_line_bytes = std::max<qint64>(1, (resident_kib() - before) * 1024 / 20000);
        }

        HttpsTestServer server;
        int ptwc_requests = 0, ntwc_requests = 0, ptwc_changes = 0, ntwc_changes = 0;
        server.set_handler([&](const QString &path) {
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
                reply.body = test::atom_feed(QStringLiteral("urn:ntwc"),
                                             QStringLiteral("rev-%1").arg(n / 7));
            }
            return reply;
        });
        MonitorWindow w(test::both_feeds(server), test::test_fetch_options());
        w.poller->set_interval_ms(0); // the shortest pause the poller allows

        QTimer closer; // somebody closes each box soon after it appears
        connect(&closer, &QTimer::timeout, &w, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->buttons().first()->click();
        });
        closer.start(50);

        QTRY_VERIFY_WITH_TIMEOUT(ntwc_requests >= warm_up, 600000);
        QTest::qWait(300);
        const qint64 rss_start = resident_kib();
        const qsizetype fds_start = open_fds();
        const qsizetype lines_start = log_lines(w.page_logs).size();

        QTRY_VERIFY_WITH_TIMEOUT(ntwc_requests >= cycles, 3 * 3600 * 1000);
        w.poller->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.poller->isFinished() && !QApplication::activeModalWidget(),
                                 30000);
        closer.stop();
        QCoreApplication::processEvents();
        QTest::qWait(300);

        const qint64 rss_end = resident_kib();
        const qsizetype fds_end = open_fds();
        const QStringList lines = log_lines(w.page_logs);
        const qint64 growth = (rss_end - rss_start) * 1024;
        const qint64 explained = (lines.size() - lines_start) * per_line_bytes;
        qInfo("soak: %d PTWC and %d NTWC requests; %d new products, %d revisions", ptwc_requests,
              ntwc_requests, ptwc_changes, ntwc_changes);
        qInfo("soak: resident %lld KiB after warm-up, %lld KiB at the end (%+lld KiB)", rss_start,
              rss_end, rss_end - rss_start);
        qInfo("soak: %lld log lines added at about %lld bytes each explain %lld KiB",
              qint64(lines.size() - lines_start), per_line_bytes, explained / 1024);
        qInfo("soak: open file descriptors %lld after warm-up, %lld at the end", qint64(fds_start),
              qint64(fds_end));

        // No alert missed: every change has its change line and its product line.
        QCOMPARE(lines.filter(QStringLiteral("PTWC -> NEW PRODUCT")).size(),
                 qsizetype(ptwc_changes));
        QCOMPARE(lines.filter(QStringLiteral("NTWC -> REVISION")).size(), qsizetype(ntwc_changes));
        QCOMPARE(lines.filter(QStringLiteral("PRODUCT: [")).size(),
                 qsizetype(ptwc_changes + ntwc_changes));
        QCOMPARE(lines.filter(QStringLiteral(" -> error: ")).size(), 0);
        QVERIFY2(fds_end <= fds_start + 2, "file descriptors leaked");
        // Memory: what the log explains, plus 8 MiB for allocator slack.
        QVERIFY2(growth <= explained * 3 / 2 + 8 * 1024 * 1024,
                 "memory grew beyond what the log explains");
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
