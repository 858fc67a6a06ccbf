// SPDX-License-Identifier: MIT
// The proxy of the program's requests: taken from the environment as libcurl
// itself takes it, once, and given to every request; a request goes through
// the proxy unless its host is one no_proxy names.
#include "feeds/feed_error.h"
#include "feeds/https_fetch.h"
#include "support/https_test_server.h"
#include "support/test_feeds.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

using namespace swellguard;
using swellguard::test::HttpsTestServer;
using swellguard::test::Reply;

namespace {

// A proxy that refuses every tunnel and remembers the request line of each.
class RefusingProxy : public QObject {
public:
    // Both lambdas run only while this thread spins an event loop, which is why
    // fetch_beside_event_loop() sends the request from another thread and keeps this loop turning.
    RefusingProxy()
    {
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    _pending[socket] += socket->readAll();
                    const qsizetype end = _pending[socket].indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Only the request line is kept. The inner indexOf() finds a line end, since
                    // the blank line found above contains one.
                    requests << QString::fromLatin1(
                        _pending[socket].left(_pending[socket].indexOf("\r\n")));
                    socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                    // The socket closes only after the reply just queued has been written, so the
                    // client gets the whole 403.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QByteArray url() const
    {
        // listen() was given no port, so the system picks a free one, and the number exists only
        // once the constructor has run.
        return QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(_server.serverPort());
    }
    QStringList requests;

private:
    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _pending;
};

// https_get on a thread of its own while this one serves: "ok" or the
// failure's message.
QString fetch_beside_event_loop(const QString &url, const FetchOptions &options)
{
    // The worker writes this variable and this thread reads it only after thread->wait(), so it
    // needs no lock. Capturing by reference holds because the function does not return before the
    // thread has ended.
    QString outcome;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            https_get(url, options);
            outcome = QStringLiteral("ok");
        } catch (const FeedError &e) {
            outcome = e.message();
        }
    }));
    thread->start();
    // qWaitFor() processes events while it waits, so the proxy in this thread can answer. A plain
    // wait() here would block the very loop the request depends on.
    if (!QTest::qWaitFor([&] { return thread->isFinished(); }, 20000))
        qFatal("the request did not end");
    thread->wait();
    return outcome;
}

} // namespace

class TestHttpsProxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void proxyFromEnvironment_data()
    {
        QTest::addColumn<QStringList>("env"); // NAME=VALUE
        QTest::addColumn<QByteArray>("proxy");
        QTest::addColumn<QByteArray>("no_proxy");
        QTest::newRow("none") << QStringList{} << QByteArray() << QByteArray();
        // An expected empty proxy means a direct connection: neither spelling of http_proxy may
        // leak into requests that are all https.
        QTest::newRow("http_proxy is not for https")
            << QStringList{"http_proxy=http://h:1", "HTTP_PROXY=http://H:1"} << QByteArray()
            << QByteArray();
        QTest::newRow("https_proxy")
            << QStringList{"https_proxy=http://a:1"} << QByteArray("http://a:1") << QByteArray();
        QTest::newRow("https_proxy before HTTPS_PROXY")
            << QStringList{"HTTPS_PROXY=http://B:2", "https_proxy=http://a:1"}
            << QByteArray("http://a:1") << QByteArray();
        // An empty variable counts as unset, so the search goes on to the next name instead of
        // ending with no proxy.
        QTest::newRow("HTTPS_PROXY where https_proxy is empty")
            << QStringList{"https_proxy=", "HTTPS_PROXY=http://B:2"} << QByteArray("http://B:2")
            << QByteArray();
        QTest::newRow("HTTPS_PROXY before all_proxy")
            << QStringList{"all_proxy=socks5://c:3", "HTTPS_PROXY=http://B:2"}
            << QByteArray("http://B:2") << QByteArray();
        QTest::newRow("all_proxy before ALL_PROXY")
            << QStringList{"ALL_PROXY=http://D:4", "all_proxy=socks5://c:3"}
            << QByteArray("socks5://c:3") << QByteArray();
        QTest::newRow("ALL_PROXY last")
            << QStringList{"ALL_PROXY=http://D:4"} << QByteArray("http://D:4") << QByteArray();
        QTest::newRow("no_proxy before NO_PROXY")
            << QStringList{"NO_PROXY=b.example", "no_proxy=a.example,.c.example"} << QByteArray()
            << QByteArray("a.example,.c.example");
        QTest::newRow("NO_PROXY where no_proxy is empty")
            << QStringList{"no_proxy=", "NO_PROXY=*"} << QByteArray() << QByteArray("*");
    }

    void proxyFromEnvironment()
    {
        QFETCH(QStringList, env);
        QFETCH(QByteArray, proxy);
        QFETCH(QByteArray, no_proxy);
        // This starts empty, not as a copy of the process environment, so the variables set in
        // main() cannot reach these rows.
        QProcessEnvironment environment;
        // The split is at the first "=" only: "https_proxy=" inserts an empty value, and a value
        // holding "=" itself would stay whole.
        for (const QString &entry : env)
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        QCOMPARE(proxy_settings_from(environment), (ProxySettings{proxy, no_proxy}));
    }

    // What the environment held when the client was set up is what every
    // request is given, whatever the environment holds later.
    void readOnceAtStart()
    {
        // These are the values main() put in the environment before init_https_client().
        const ProxySettings at_start = https_client_proxy();
        QCOMPARE(at_start, (ProxySettings{"http://proxy.example:3128", "127.0.0.1,localhost"}));
        qputenv("https_proxy", "http://127.0.0.1:9");
        QCOMPARE(https_client_proxy(), at_start);
        // Default-made options carry the stored settings too, so a caller that sets no proxy gets
        // the one read at the start.
        QCOMPARE(FetchOptions{}.proxy, at_start);
        // The variable is removed, not set back to main()'s value, so a test added after this one
        // cannot count on finding it.
        qunsetenv("https_proxy");
    }

    void requestTakesTheProxyGiven_data()
    {
        QTest::addColumn<bool>("through_proxy");
        QTest::addColumn<QByteArray>("no_proxy");
        QTest::addColumn<bool>("proxy_seen");
        QTest::newRow("no proxy") << false << QByteArray() << false;
        QTest::newRow("through the proxy") << true << QByteArray() << true;
        QTest::newRow("host named by no_proxy") << true << QByteArray("127.0.0.1") << false;
        QTest::newRow("another host named by no_proxy")
            << true << QByteArray("feeds.example") << true;
    }

    void requestTakesTheProxyGiven()
    {
        QFETCH(bool, through_proxy);
        QFETCH(QByteArray, no_proxy);
        QFETCH(bool, proxy_seen);
        HttpsTestServer server;
        server.set_handler([](const QString &) {
            Reply reply;
            reply.body =
                test::atom_feed(QStringLiteral("a"), QStringLiteral("2024-01-01T00:00:00Z"));
            return reply;
        });
        RefusingProxy proxy;
        FetchOptions options = test::test_fetch_options();
        options.proxy = {through_proxy ? proxy.url() : QByteArray(), no_proxy};
        const QString url = server.url(test::PTWC_PATH);
        const QString outcome = fetch_beside_event_loop(url, options);
        if (proxy_seen) {
            // For https the proxy sees just a CONNECT with host and port. Comparing the whole list
            // also shows that the refused tunnel was not tried again.
            QCOMPARE(
                proxy.requests,
                QStringList{QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(server.port())});
            QVERIFY2(outcome.contains(u"403"), qPrintable(outcome));
            // The server saw no request: a refusal by the proxy is a failure and does not fall
            // back to a direct connection.
            QCOMPARE(server.paths, QStringList());
        } else {
            QCOMPARE(proxy.requests, QStringList());
            QCOMPARE(outcome, QStringLiteral("ok"));
            QCOMPARE(server.paths, QStringList{test::PTWC_PATH});
        }
    }
};

int main(int argc, char **argv)
{
    // The settings are read here, as the program reads them at its start.
    qputenv("https_proxy", "http://proxy.example:3128");
    qputenv("no_proxy", "127.0.0.1,localhost");
    // This must follow both qputenv() calls, since later changes to the environment are not seen,
    // as readOnceAtStart() checks.
    init_https_client();
    QCoreApplication app(argc, argv);
    TestHttpsProxy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_https_proxy.moc"
