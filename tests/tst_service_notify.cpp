// SPDX-License-Identifier: MIT
// What the program tells a service manager, read from a datagram socket of
// the test's own given as NOTIFY_SOCKET: nothing at all without one (not even
// a timer, whatever WATCHDOG_USEC says); pings at half the watchdog's
// interval where the watchdog is this process's; READY=1 once, only after
// what it waits for holds; STOPPING=1 once, after which no ping comes; and
// a start that hands over says READY=1 and STOPPING=1 in one message.
#include "desktop/service_notify.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace swellguard;

namespace {

// The manager's end: a bound datagram socket, read without blocking.
class ManagerSocket {
public:
    explicit ManagerSocket(const QString &path)
        : _fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(),
                    std::min<size_t>(bytes.size(), sizeof address.sun_path - 1));
        _bound = _fd >= 0 && bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~ManagerSocket()
    {
        if (_fd >= 0)
            close(_fd);
    }
    ManagerSocket(const ManagerSocket &) = delete;
    ManagerSocket &operator=(const ManagerSocket &) = delete;
    bool bound() const { return _bound; }

    // Every message that has come, in order.
    QStringList take()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = recv(_fd, buffer, sizeof buffer, 0)) > 0)
            _messages << QString::fromUtf8(buffer, n);
        QStringList out = _messages;
        _messages.clear();
        return out;
    }

private:
    int _fd;
    bool _bound = false;
    QStringList _messages;
};

// The messages that come within `ms`, the event loop running.
QStringList messages_within(ManagerSocket &manager, int ms)
{
    QStringList all;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QTest::qWait(10);
        all << manager.take();
    }
    return all;
}

qsizetype count_holding(const QStringList &messages, const QString &field)
{
    return std::count_if(messages.begin(), messages.end(),
                         [&](const QString &m) { return m.split(u'\n').contains(field); });
}

} // namespace

class TestServiceNotify : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        for (const char *name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            qunsetenv(name);
    }

    void watchdogInterval_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::addColumn<QByteArray>("usec");
        QTest::addColumn<QByteArray>("pid"); // "self" for this process
        QTest::addColumn<int>("interval_ms");
        QTest::newRow("no manager, a watchdog asked for")
            << false << QByteArray("4000000") << QByteArray() << 0;
        QTest::newRow("a manager without a watchdog") << true << QByteArray() << QByteArray() << 0;
        QTest::newRow("4 s watchdog") << true << QByteArray("4000000") << QByteArray() << 2000;
        QTest::newRow("30 s watchdog, this process's")
            << true << QByteArray("30000000") << QByteArray("self") << 15000;
        QTest::newRow("another process's watchdog")
            << true << QByteArray("4000000") << QByteArray("1") << 0;
        QTest::newRow("a watchdog that is no number")
            << true << QByteArray("soon") << QByteArray() << 0;
    }
    void watchdogInterval()
    {
        QFETCH(bool, socket);
        QFETCH(QByteArray, usec);
        QFETCH(QByteArray, pid);
        QFETCH(int, interval_ms);
        QTemporaryDir dir;
        if (socket)
            qputenv("NOTIFY_SOCKET", dir.filePath(QStringLiteral("notify")).toLocal8Bit());
        if (!usec.isEmpty())
            qputenv("WATCHDOG_USEC", usec);
        if (!pid.isEmpty())
            qputenv("WATCHDOG_PID",
                    pid == "self" ? QByteArray::number(QCoreApplication::applicationPid()) : pid);
        ServiceNotify notify;
        QCOMPARE(notify.active(), socket);
        QCOMPARE(notify.ping_interval_ms(), interval_ms);
    }

    // Nothing is sent before what READY=1 waits for holds, then once; pings
    // go on until STOPPING=1, and none after it.
    void readyPingsStopping()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notify"));
        ManagerSocket manager(path);
        QVERIFY(manager.bound());
        qputenv("NOTIFY_SOCKET", path.toLocal8Bit());
        qputenv("WATCHDOG_USEC", "200000"); // a ping every 100 ms
        ServiceNotify notify;
        bool ready = false;
        notify.ready_when([&ready] { return ready; });

        QStringList early = messages_within(manager, 300);
        QCOMPARE(count_holding(early, QStringLiteral("READY=1")), 0);
        QVERIFY2(count_holding(early, QStringLiteral("WATCHDOG=1")) >= 2,
                 qPrintable(early.join(u',')));

        ready = true;
        QStringList later = messages_within(manager, 400);
        QCOMPARE(count_holding(later, QStringLiteral("READY=1")), 1);
        QVERIFY(count_holding(later, QStringLiteral("WATCHDOG=1")) >= 2);

        notify.stopping();
        notify.stopping(); // once is all
        QStringList after = messages_within(manager, 300);
        QCOMPARE(count_holding(after, QStringLiteral("STOPPING=1")), 1);
        QCOMPARE(count_holding(after, QStringLiteral("WATCHDOG=1")), 0);
        QCOMPARE(count_holding(after, QStringLiteral("READY=1")), 0);
    }

    void handOverSaysBothAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notify"));
        ManagerSocket manager(path);
        QVERIFY(manager.bound());
        qputenv("NOTIFY_SOCKET", path.toLocal8Bit());
        qputenv("WATCHDOG_USEC", "200000");
        ServiceNotify notify;
        notify.handed_over();
        const QStringList messages = messages_within(manager, 300);
        QCOMPARE(messages.size(), 1);
        const QStringList fields = messages.first().split(u'\n');
        QVERIFY2(fields.contains(QStringLiteral("READY=1")) &&
                     fields.contains(QStringLiteral("STOPPING=1")),
                 qPrintable(messages.first()));
    }
};

QTEST_GUILESS_MAIN(TestServiceNotify)
#include "tst_service_notify.moc"
