// SPDX-License-Identifier: MIT
// The feed poller against real HTTPS servers on 127.0.0.1: what each kind of
// answer comes to, certificates, time-outs and the requests it sends.
#include "feeds/atom_poller.h"
#include "support/feed_replies.h"
#include "support/https_test_server.h"
#include "support/test_feeds.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace swellguard;
using swellguard::test::HttpsTestServer;
using swellguard::test::PollerRecorder;
using swellguard::test::PTWC_PATH;
using swellguard::test::Reply;
using swellguard::test::test_fetch_options;

namespace {

Reply feed_reply(const QString &id, const QString &updated = QStringLiteral("2024-01-01T00:00:00Z"))
{
    Reply reply;
    reply.body = test::atom_feed(id, updated);
    return reply;
}

// What a poller over `table` reported once it had sent `count` events (or
// `wait_ms` had passed), and whether it then stopped within two seconds.
struct FirstCycle {
    QStringList events;
    QList<Bulletin> bulletins;
    bool stopped = false;
    QStringList outcomes;
};

FirstCycle first_cycle(const FeedTable &table, int count,
                       const FetchOptions &options = test_fetch_options(), int wait_ms = 15000)
{
    AtomPoller poller(table);
    poller.set_fetch_options(options);
    PollerRecorder recorder(poller);
    poller.start();
    // Whether the count was reached is for the caller to compare.
    (void)QTest::qWaitFor([&] { return recorder.events.size() >= count; }, wait_ms);
    poller.stop();
    const bool stopped = poller.wait(2000);
    QCoreApplication::processEvents();
    return {recorder.events, recorder.bulletins, stopped, recorder.outcomes};
}

} // namespace

class TestAtomPoller : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fetchesBothFeedsInOrder()
    {
        HttpsTestServer server;
        server.set_handler([](const QString &path) {
            return feed_reply(path == PTWC_PATH ? QStringLiteral("urn:ptwc:1")
                                                : QStringLiteral("urn:ntwc:1"));
        });
        const FirstCycle run = first_cycle(test::both_feeds(server), 2);
        QVERIFY(run.stopped);
        QCOMPARE(run.events.size(), 2);
        QCOMPARE(run.events, (QStringList{QStringLiteral("updated PTWC urn:ptwc:1"),
                                          QStringLiteral("updated NTWC urn:ntwc:1")}));
        QCOMPARE(run.bulletins[0].title, QStringLiteral("Tsunami Information Statement"));
        QVERIFY(run.bulletins[0].full.contains(u"No tsunami threat."));
        QCOMPARE(server.paths, (QStringList{PTWC_PATH, test::NTWC_PATH}));
    }

    // One PTWC reply per row, from the good to the hostile; NTWC always
    // answers well and is still fetched.
    void reportsEachOutcome_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("log");        // expected start of the PTWC log line, or empty
        QTest::addColumn<QString>("identifier"); // of the PTWC bulletin, or empty
        QTest::addColumn<QString>("kind");       // of the PTWC outcome: "ok" or the failure's
        for (const test::FeedReplyCase &row : test::feed_reply_cases())
            QTest::newRow(row.name) << row.reply << row.log << row.identifier << row.kind;
    }

    // The client asks for compressed bodies, which cuts each poll's transfer.
    void asksForCompressedBodies()
    {
        HttpsTestServer server;
        server.set_handler([](const QString &) { return feed_reply(QStringLiteral("urn:x")); });
        const FirstCycle run = first_cycle(test::both_feeds(server), 2);
        QVERIFY(run.stopped);
        QVERIFY(!server.raw_requests.isEmpty());
        const QByteArray request = server.raw_requests.first().toLower();
        QVERIFY2(request.contains("accept-encoding: ") && request.contains("gzip") &&
                     request.contains("deflate"),
                 request.constData());
    }
    void reportsEachOutcome()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, log);
        QFETCH(QString, identifier);
        QFETCH(QString, kind);
        HttpsTestServer server;
        server.set_handler([&](const QString &path) {
            return path == PTWC_PATH ? reply : feed_reply(QStringLiteral("urn:ntwc:1"));
        });
        const int expected_events = log.isEmpty() ? 2 : 3;
        // NOTE: generous: a sanitizer build with slow unwinding takes over half
        // a minute over the deepest documents.
        const FirstCycle run = first_cycle(test::both_feeds(server), expected_events,
                                           test_fetch_options(test::FEED_REPLY_TIMEOUT_MS), 90000);
        QVERIFY(run.stopped);
        QCOMPARE(run.events.size(), expected_events);
        if (log.isEmpty()) {
            QCOMPARE(run.events[0], u"updated PTWC " + identifier);
            QCOMPARE(run.outcomes.value(0), u"PTWC " + kind);
        } else {
            QVERIFY2(run.events[0].startsWith(u"log " + log), qPrintable(run.events[0]));
            QCOMPARE(run.events[1], QStringLiteral("updated PTWC <nothing>"));
            // The outcome gives the failure's kind, and the reason the log gives.
            QCOMPARE(run.outcomes.value(0),
                     u"PTWC " + kind + u": " +
                         run.events[0].mid(QStringLiteral("log PTWC -> ").size()));
        }
        QCOMPARE(run.events.last(), QStringLiteral("updated NTWC urn:ntwc:1"));
        QCOMPARE(run.outcomes.value(1), QStringLiteral("NTWC ok"));
    }

    void verifiesCertificates_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::newRow("untrusted issuer") << QStringLiteral("untrusted");
        QTest::newRow("certificate for another host") << QStringLiteral("otherhost");
    }
    void verifiesCertificates()
    {
        QFETCH(QString, cert);
        HttpsTestServer server(cert);
        server.set_handler([](const QString &) { return feed_reply(QStringLiteral("urn:x")); });
        const FirstCycle run = first_cycle(test::ptwc_feed(server), 2);
        QVERIFY(run.stopped);
        QCOMPARE(run.events.size(), 2);
        QVERIFY2(run.events[0].startsWith(u"log PTWC -> error: "), qPrintable(run.events[0]));
        QVERIFY2(run.events[0].contains(u"SSL") || run.events[0].contains(u"certificate"),
                 qPrintable(run.events[0]));
        QCOMPARE(run.events[1], QStringLiteral("updated PTWC <nothing>"));
        QVERIFY2(run.outcomes.value(0).startsWith(u"PTWC tls: error: "),
                 qPrintable(run.outcomes.value(0)));
        QVERIFY(server.paths.isEmpty()); // no request crossed an unverified connection
    }

    // Requests on one thread keep the CA store they parsed, but each trusts
    // only the bundle it is given: another bundle in between is refused,
    // and the first is trusted again after it.
    void trustsOnlyTheBundleOfEachRequest()
    {
        HttpsTestServer server;
        server.set_handler([](const QString &) { return feed_reply(QStringLiteral("urn:x")); });
        const QString url = server.url(PTWC_PATH);
        const QStringList bundles = {
            HttpsTestServer::ca_bundle(),
            HttpsTestServer::tls_dir() + QStringLiteral("/untrusted.pem"),
            HttpsTestServer::ca_bundle(),
        };
        QStringList outcomes;
        QThread *worker = QThread::create([&] {
            for (const QString &bundle : bundles) {
                FetchOptions options = test_fetch_options(5000);
                options.ca_bundle = bundle;
                try {
                    https_get(url, options);
                    outcomes << QStringLiteral("ok");
                } catch (const FeedError &error) {
                    outcomes << (error.kind() == FeedError::Kind::Tls ? QStringLiteral("tls")
                                                                      : error.message());
                }
            }
        });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        delete worker;
        QCOMPARE(outcomes, (QStringList{"ok", "tls", "ok"}));
        QCOMPARE(server.requests_for(PTWC_PATH), 2);
    }

    void reportsConnectionRefused()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const FirstCycle run = first_cycle(
            {{QStringLiteral("NTWC"), QStringLiteral("https://127.0.0.1:%1/x.xml").arg(port)}}, 2);
        QVERIFY(run.stopped);
        QCOMPARE(run.events.size(), 2);
        QVERIFY2(run.events[0].startsWith(u"log NTWC -> error: Failed to connect"),
                 qPrintable(run.events[0]));
        QVERIFY2(run.outcomes.value(0).startsWith(u"NTWC network: error: Failed to connect"),
                 qPrintable(run.outcomes.value(0)));
    }

    // The one test that waits out the real 10 s limit.
    void cutsOffSilentServerAtTenSeconds()
    {
        test::SilentFeedServer server;
        AtomPoller poller(test::ptwc_feed(server));
        poller.set_fetch_options(test_fetch_options());
        QCOMPARE(poller.fetch_options().timeout_ms, 10000L);
        PollerRecorder recorder(poller);
        QElapsedTimer clock;
        clock.start();
        poller.start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, 20000);
        const qint64 elapsed = clock.elapsed();
        poller.stop();
        QVERIFY(poller.wait(2000));
        QVERIFY2(recorder.events[0].contains(u"timed out"), qPrintable(recorder.events[0]));
        QVERIFY2(recorder.outcomes.value(0).startsWith(u"PTWC network: "),
                 qPrintable(recorder.outcomes.value(0)));
        QVERIFY2(elapsed >= 9500, qPrintable(QString::number(elapsed)));
    }

    // The program's own requests name it, and add nothing else to what
    // libcurl sends; nothing of one answer (cookie, validators) is sent back.
    void namesItselfAndKeepsNothing()
    {
        HttpsTestServer server;
        server.set_handler([](const QString &) {
            Reply reply = feed_reply(QStringLiteral("urn:x"));
            reply.headers = {{"Set-Cookie", "session=abc"},
                             {"ETag", "\"v1\""},
                             {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}};
            return reply;
        });
        AtomPoller poller(test::ptwc_feed(server), 100);
        // The program's options, trusting the test CA.
        FetchOptions options = build_fetch_options();
        options.ca_bundle = HttpsTestServer::ca_bundle();
        poller.set_fetch_options(options);
        PollerRecorder recorder(poller);
        poller.start();
        // Two cycles reported: the poller is in its pause, with no request
        // waiting for this thread's server to answer while it is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= 2, 15000);
        poller.stop();
        QVERIFY(poller.wait(2000));
        QCOMPARE(recorder.events.first(), QStringLiteral("updated PTWC urn:x"));
        QVERIFY(server.raw_requests.size() >= 2);
        for (const QByteArray &request : std::as_const(server.raw_requests)) {
            QStringList names;
            for (const QByteArray &line : request.split('\n').mid(1)) {
                const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
                names << QString::fromLatin1(name);
                if (name == "user-agent")
                    QCOMPARE(line.mid(line.indexOf(':') + 1).trimmed(),
                             QByteArray("Swellguard/" SWELLGUARD_VERSION));
            }
            names.sort();
            // libcurl's own, the content encodings it decodes, and the name.
            QCOMPARE(names,
                     (QStringList{QStringLiteral("accept"), QStringLiteral("accept-encoding"),
                                  QStringLiteral("host"), QStringLiteral("user-agent")}));
        }
    }

    // A feed whose identifier goes from one undecodable byte to another is
    // an error each time, each naming its byte: never a bulletin whose
    // identifier the window would find unchanged.
    void undecodableIdentifiersAreErrors()
    {
        HttpsTestServer server;
        int served = 0;
        server.set_handler([&served](const QString &) {
            Reply reply;
            reply.body = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:product:" +
                         QByteArray(1, served++ % 2 ? '\xFE' : '\xFF') +
                         "</id><title>Tsunami Warning</title></feed>";
            return reply;
        });
        AtomPoller poller(test::ptwc_feed(server), 100);
        poller.set_fetch_options(test_fetch_options());
        PollerRecorder recorder(poller);
        poller.start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= 6, 15000);
        poller.stop();
        QVERIFY(poller.wait(2000));
        QCoreApplication::processEvents();
        const QString error = QStringLiteral(
            "log PTWC -> error: body is not valid utf-8: byte 0x%1 at byte offset 58 "
            "(line 1, column 59)");
        const QStringList cycle_ff{error.arg(QStringLiteral("FF")),
                                   QStringLiteral("updated PTWC <nothing>")};
        const QStringList cycle_fe{error.arg(QStringLiteral("FE")),
                                   QStringLiteral("updated PTWC <nothing>")};
        QCOMPARE(recorder.events.mid(0, 6), cycle_ff + cycle_fe + cycle_ff);
        QVERIFY(recorder.bulletins.isEmpty());
        QVERIFY2(recorder.outcomes.value(0).startsWith(u"PTWC decoding: error: body is not valid"),
                 qPrintable(recorder.outcomes.value(0)));
    }
};

QTEST_GUILESS_MAIN(TestAtomPoller)
#include "tst_atom_poller.moc"
