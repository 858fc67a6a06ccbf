// SPDX-License-Identifier: MIT
// What a broken or hostile feed server can send, as the window meets it:
// the GUI thread never stalls, nothing secret or blown up reaches a page,
// the other feed is still polled, and an identifier that cannot be decoded
// is never read as unchanged. What the poller logs for each reply is
// tst_atom_poller's.
#include "dashboard/monitor_window.h"
#include "support/feed_replies.h"
#include "support/https_test_server.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace swellguard;
using swellguard::test::HttpsTestServer;
using swellguard::test::log_lines;
using swellguard::test::Reply;

namespace {

Reply body(const QByteArray &bytes, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = bytes;
    return reply;
}

} // namespace

class TestHostileServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void survives_data()
    {
        QTest::addColumn<Reply>("reply");
        for (const test::FeedReplyCase &row : test::feed_reply_cases())
            QTest::newRow(row.name) << row.reply;
    }
    void survives()
    {
        QFETCH(Reply, reply);
        HttpsTestServer server;
        server.set_handler([&](const QString &path) {
            return path == test::PTWC_PATH
                       ? reply
                       : body(test::atom_feed(QStringLiteral("urn:ntwc"), QStringLiteral("U")));
        });
        MonitorWindow w(test::both_feeds(server),
                        test::test_fetch_options(test::FEED_REPLY_TIMEOUT_MS));

        // The GUI thread's longest pause between two 20 ms ticks.
        QElapsedTimer since_tick;
        qint64 longest_gap = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &w,
                [&] { longest_gap = std::max(longest_gap, since_tick.restart()); });
        since_tick.start();
        ticker.start(20);

        // NOTE: generous: a sanitizer build with slow unwinding takes over half
        // a minute over the million-level document.
        QTRY_VERIFY_WITH_TIMEOUT(
            log_lines(w.page_logs).filter(QStringLiteral("NTWC -> ")).size() == 1, 90000);
        ticker.stop();
        QCOMPARE(log_lines(w.page_logs).filter(QRegularExpression(QStringLiteral("^NTWC -> "))),
                 QStringList{"NTWC -> initial urn:ntwc"});
        QVERIFY2(longest_gap < 1000, qPrintable(QString::number(longest_gap)));

        w.sidebar->setCurrentRow(MonitorWindow::ROW_LIVE_FEED);
        const QString seen = w.page_logs->toPlainText() + w.page_live->toPlainText();
        QVERIFY(!seen.contains(QString::fromLatin1(test::SECRET_FILE_CONTENT)));
        QVERIFY(seen.size() < 100000); // nothing of a blown-up document reaches the pages
    }

    // A product identifier that switches between two undecodable bytes is
    // an error line each cycle, each naming its byte: the window never takes
    // either for a bulletin, so never logs "no change" for one.
    void undecodableIdentifiersNeverReadAsNoChange()
    {
        HttpsTestServer server;
        int served = 0;
        server.set_handler([&](const QString &path) {
            if (path != test::PTWC_PATH)
                return body(test::atom_feed(QStringLiteral("urn:ntwc"), QStringLiteral("U")));
            return body("<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:product:" +
                        QByteArray(1, served++ % 2 ? '\xFE' : '\xFF') +
                        "</id><title>Tsunami Warning</title></feed>");
        });
        MonitorWindow w(test::both_feeds(server), test::test_fetch_options());
        w.poller->set_interval_ms(100); // the shortest pause the poller allows
        const auto ptwc_lines = [&] {
            return log_lines(w.page_logs).filter(QRegularExpression(QStringLiteral("^PTWC -> ")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(ptwc_lines().size() >= 3, 20000);
        w.poller->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.poller->isFinished(), 15000);
        const QString error = QStringLiteral(
            "PTWC -> error: body is not valid utf-8: byte 0x%1 at byte offset 58 (line 1, "
            "column 59)");
        QCOMPARE(ptwc_lines().mid(0, 3),
                 (QStringList{error.arg(QStringLiteral("FF")), error.arg(QStringLiteral("FE")),
                              error.arg(QStringLiteral("FF"))}));
        for (const QString &line : ptwc_lines()) // no "initial", no "no change"
            QVERIFY2(line.startsWith(u"PTWC -> error: body is not valid utf-8: "),
                     qPrintable(line));
        QVERIFY(!w.latest.value(QStringLiteral("PTWC")).has_value());
    }
};

QTEST_MAIN(TestHostileServers)
#include "tst_hostile_servers.moc"
