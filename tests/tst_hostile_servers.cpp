// SPDX-License-Identifier: MIT
// What a broken or hostile feed server can send: the window logs one line
// for that feed (an error, or the rendering's first-bulletin line), the other
// feed is still polled, and the GUI thread never stalls.
#include "dashboard/monitor_window.h"
#include "support/https_test_server.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace swellguard;
using swellguard::test::HttpsTestServer;
using swellguard::test::log_lines;
using swellguard::test::Reply;

namespace {

const QByteArray FEED_OPEN = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:hostile</id>";

Reply body(const QByteArray &bytes, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = bytes;
    return reply;
}

// Removed when the test program ends.
QTemporaryFile *secret_file()
{
    static QTemporaryFile file;
    static const bool written = [] {
        if (!file.open())
            qFatal("no temporary file");
        file.write("SECRET-FILE-CONTENT-7f3a");
        file.flush();
        return true;
    }();
    Q_UNUSED(written);
    return &file;
}

} // namespace

class TestHostileServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void survives_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("line"); // the start of PTWC's one log line

        Reply endless;
        endless.mode = Reply::Mode::Endless;
        QTest::newRow("body of gigabytes") << endless << "PTWC -> error: response body larger than";
        Reply drip = body(test::atom_feed(QStringLiteral("urn:drip"), QStringLiteral("U")));
        drip.mode = Reply::Mode::Drip;
        QTest::newRow("one byte a second") << drip << "PTWC -> error: Operation timed out";
        Reply reset = body(test::atom_feed(QStringLiteral("urn:reset"), QStringLiteral("U")) +
                           QByteArray(100000, ' '));
        reset.mode = Reply::Mode::ResetMidBody;
        QTest::newRow("reset mid-body") << reset << "PTWC -> error: ";
        Reply loop = body({}, 302);
        loop.headers = {{"Location", test::PTWC_PATH.toLatin1()}};
        QTest::newRow("redirect loop") << loop << "PTWC -> error: Maximum (5) redirects followed";
        Reply to_http = body({}, 301);
        to_http.headers = {{"Location", "http://127.0.0.1:9/feed.xml"}};
        QTest::newRow("redirect to plain http") << to_http << "PTWC -> error: ";
        Reply to_ftp = body({}, 302);
        to_ftp.headers = {{"Location", "ftp://127.0.0.1:9/feed.xml"}};
        QTest::newRow("redirect to ftp") << to_ftp << "PTWC -> error: ";
        QTest::newRow("invalid utf-8")
            << body(FEED_OPEN + "<title>bad \xC3\x28 \xFF\xFE bytes</title></feed>")
            << "PTWC -> error: body is not valid utf-8: byte 0xC3 at byte offset 73 (line 1, "
               "column 74)";
        QByteArray laughs = "<!DOCTYPE feed [<!ENTITY l0 \"lol\">";
        for (int i = 1; i <= 9; ++i)
            laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                      QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        laughs += "]>" + FEED_OPEN + "<title>&l9;</title></feed>";
        QTest::newRow("billion laughs") << body(laughs) << "PTWC -> error: ";
        // Deep outside any summary: it renders, as deep as the body limit
        // allows; a million levels (7 MB) is more than a feed may send.
        QTest::newRow("quarter-million-level nesting")
            << body(FEED_OPEN + QByteArray("<x>").repeated(250000) +
                    QByteArray("</x>").repeated(250000) + "</feed>")
            << "PTWC -> initial urn:hostile";
        QTest::newRow("million-level nesting")
            << body(FEED_OPEN + QByteArray("<x>").repeated(1000000) +
                    QByteArray("</x>").repeated(1000000) + "</feed>")
            << "PTWC -> error: response body larger than 2097152 bytes refused";
        QTest::newRow("summary past the depth bound")
            << body(FEED_OPEN + "<entry><summary>" + QByteArray("<p>").repeated(1001) +
                    QByteArray("</p>").repeated(1001) + "</summary></entry></feed>")
            << "PTWC -> error: Summary nested deeper than 1000 levels.";
        const QByteArray external =
            "<!DOCTYPE feed [<!ENTITY x SYSTEM \"file://" + secret_file()->fileName().toUtf8() +
            "\">]>" + FEED_OPEN +
            "<title>a&x;b</title><entry><summary>&x;</summary></entry></feed>";
        QTest::newRow("external entity to a local file") << body(external) << "PTWC -> ";
        QTest::newRow("empty body, status 200")
            << body({}) << "PTWC -> error: no element found (line 1, column 1)";
        QTest::newRow("status 204") << body({}, 204) << "PTWC -> error: ";
        QTest::newRow("status 304") << body({}, 304) << "PTWC -> error: ";
    }
    void survives()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, line);
        HttpsTestServer server;
        server.set_handler([&](const QString &path) {
            return path == test::PTWC_PATH
                       ? reply
                       : body(test::atom_feed(QStringLiteral("urn:ntwc"), QStringLiteral("U")));
        });
        // The drip is cut off sooner than in service.
        MonitorWindow w(test::both_feeds(server), test::test_fetch_options(3000));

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
        const QStringList lines = log_lines(w.page_logs);
        const QStringList ptwc = lines.filter(QRegularExpression(QStringLiteral("^PTWC -> ")));
        QCOMPARE(ptwc.size(), 1);
        QVERIFY2(ptwc.first().startsWith(line), qPrintable(ptwc.first()));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^NTWC -> "))),
                 QStringList{"NTWC -> initial urn:ntwc"});
        QVERIFY2(longest_gap < 1000, qPrintable(QString::number(longest_gap)));

        w.sidebar->setCurrentRow(MonitorWindow::ROW_LIVE_FEED);
        const QString seen = w.page_logs->toPlainText() + w.page_live->toPlainText();
        QVERIFY(!seen.contains(u"SECRET-FILE-CONTENT"));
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
