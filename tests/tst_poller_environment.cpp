// SPDX-License-Identifier: MIT
// The poller's thread reads no environment while it fetches: the GUI thread
// may be writing it (an activation token for the window) at that moment, and
// the C library's getenv is not safe against setenv.
#include "feeds/atom_parser.h"
#include "feeds/atom_poller.h"
#include "feeds/https_fetch.h"
#include "support/getenv_watch.h"
#include "support/https_test_server.h"
#include "support/test_feeds.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdlib>
#include <thread>

using namespace swellguard;
using swellguard::test::HttpsTestServer;
using swellguard::test::PollerRecorder;
using swellguard::test::Reply;

namespace {

// What the watch saw, less QtTest's own watchdog thread (which reads its
// time-out setting as each test function begins), as sorted distinct names.
QStringList read_off_main_thread()
{
    QStringList names = test::getenv_off_main_thread();
    names.removeIf([](const QString &name) { return name.startsWith(u"QTEST_"); });
    names.removeDuplicates();
    names.sort();
    return names;
}

Reply feed_reply(const QString &path)
{
    Reply reply;
    reply.body = test::atom_feed(path, QStringLiteral("2024-01-01T00:00:00Z"));
    return reply;
}

} // namespace

class TestPollerEnvironment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The watch itself sees a read on another thread.
    void watchSeesAReadOffTheMainThread()
    {
        test::watch_getenv(true);
        std::thread([] { (void)std::getenv("SWELLGUARD_PROBE"); }).join();
        (void)std::getenv("SWELLGUARD_ON_MAIN");
        test::watch_getenv(false);
        QCOMPARE(read_off_main_thread().join(u' '), QStringLiteral("SWELLGUARD_PROBE"));
    }

    // Each request of a cycle of both feeds, made on the poller's thread,
    // with the proxy variables that libcurl would otherwise look up set.
    void requestsReadNoEnvironment()
    {
        HttpsTestServer server;
        server.set_handler(&feed_reply);
        AtomPoller poller(test::both_feeds(server));
        const FetchOptions options = test::test_fetch_options();
        poller.set_fetch([options](const QString &url) {
            test::watch_getenv(true);
            const FetchedBody fetched = https_get(url, options);
            test::watch_getenv(false);
            return parse_feed_body(fetched.body, fetched.charset);
        });
        PollerRecorder recorder(poller);
        poller.start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.bulletins.size(), 2, 20000);
        poller.stop();
        QVERIFY(poller.wait(5000));
        QCOMPARE(server.paths.size(), 2);
        QCOMPARE(read_off_main_thread().join(u' '), QString());
    }

    // The whole of the poller's thread, from its start to its end: only
    // reads that are known, each safe beside the GUI thread's writes.
    // Qt reads its two settings once, as the thread's event dispatcher is
    // made, under the lock its own qputenv takes too. expat reads its three
    // debug settings for every document, from a parser it makes for it.
    void pollerThreadReadsOnlyKnownSettings()
    {
        HttpsTestServer server;
        server.set_handler(&feed_reply);
        AtomPoller poller(test::both_feeds(server));
        poller.set_fetch_options(test::test_fetch_options());
        PollerRecorder recorder(poller);
        test::watch_getenv(true);
        poller.start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.bulletins.size(), 2, 20000);
        poller.stop();
        QVERIFY(poller.wait(5000));
        test::watch_getenv(false);
        QCOMPARE(server.paths.size(), 2);
        QCOMPARE(read_off_main_thread(),
                 (QStringList{"EXPAT_ACCOUNTING_DEBUG", "EXPAT_ENTITY_DEBUG", "EXPAT_ENTROPY_DEBUG",
                              "QT_NO_GLIB", "QT_NO_THREADED_GLIB"}));
    }
};

int main(int argc, char **argv)
{
    // A proxy for everything but the test server, as a user's session may
    // have one; read once, here, as the program reads it at its start.
    qputenv("https_proxy", "http://proxy.example:3128");
    qputenv("all_proxy", "http://proxy.example:3128");
    qputenv("no_proxy", "127.0.0.1,localhost");
    init_https_client();
    QCoreApplication app(argc, argv);
    TestPollerEnvironment test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_poller_environment.moc"
