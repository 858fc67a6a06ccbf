// SPDX-License-Identifier: MIT
// A later start hands its launcher's activation token to the running
// monitor: what it reads from its environment, what goes over the bus, and
// that a running monitor answers both forms of Activate. A flood of calls
// brings the dashboard forward at most once an interval, the last call of a
// burst included; a token nobody's launcher gives is left out with a warning.
#include "desktop/single_instance.h"
#include "support/private_session_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

using namespace swellguard;

namespace {

// The running monitor, on a connection of its own; `knows_platform_data`
// false stands for one of an earlier version, which has Activate() only.
class FakeRunningMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tremvale.Swellguard")

public:
    explicit FakeRunningMonitor(bool knows_platform_data)
        : _knows_platform_data(knows_platform_data)
    {
        _object.owner = this;
        peer.serve(QString::fromLatin1(SESSION_BUS_PATH), &_object);
        registered = peer.own(QString::fromLatin1(SESSION_BUS_NAME));
    }

    bool registered = false;

    // Of the Activate calls it answered.
    QStringList signatures() const
    {
        const QMutexLocker lock(&_mutex);
        return _signatures;
    }
    QVariantMap platform_data() const
    {
        const QMutexLocker lock(&_mutex);
        return _platform_data;
    }

private:
    struct Object : QDBusVirtualObject {
        FakeRunningMonitor *owner = nullptr;
        QString introspect(const QString &) const override { return QString(); }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
        {
            if (message.member() != u"Activate")
                return false;
            const bool with_data = message.signature() == u"a{sv}";
            if (with_data && !owner->_knows_platform_data) {
                connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                         QStringLiteral("no such method")));
                return true;
            }
            {
                const QMutexLocker lock(&owner->_mutex);
                owner->_signatures << message.signature();
                if (with_data)
                    owner->_platform_data =
                        qdbus_cast<QVariantMap>(message.arguments().first().value<QDBusArgument>());
            }
            connection.send(message.createReply());
            return true;
        }
    } _object;
    const bool _knows_platform_data;
    mutable QMutex _mutex;
    QStringList _signatures;
    QVariantMap _platform_data;

public:
    test::BusPeer peer{QStringLiteral("running-monitor")}; // last: it goes first
};

// The running monitor answers from a thread of its own, as from another
// process: the later start blocks in its call.
class RunningMonitorThread {
public:
    explicit RunningMonitorThread(bool knows_platform_data)
    {
        _thread.start();
        _context.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_context, [&] { monitor = std::make_unique<FakeRunningMonitor>(knows_platform_data); },
            Qt::BlockingQueuedConnection);
    }
    ~RunningMonitorThread()
    {
        QMetaObject::invokeMethod(
            &_context, [&] { monitor.reset(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    std::unique_ptr<FakeRunningMonitor> monitor;

private:
    QThread _thread;
    QObject _context;
};

// The times, on one clock, at which a running monitor brought its dashboard
// forward.
struct BroughtForward {
    QElapsedTimer clock;
    QList<qint64> at_ns;

    BroughtForward() { clock.start(); }
    void attach(SingleInstance &instance)
    {
        instance.on_activate = [this] {
            at_ns << clock.nsecsElapsed();
        };
    }
    // No two closer together than the interval (a millisecond's slack for
    // the timer's resolution).
    bool spaced() const
    {
        for (qsizetype i = 1; i < at_ns.size(); ++i) {
            if (at_ns[i] - at_ns[i - 1] < (ACTIVATE_INTERVAL_MS - 1) * 1000000LL)
                return false;
        }
        return true;
    }
};

QDBusMessage activate_call(const QString &destination)
{
    return QDBusMessage::createMethodCall(destination, QString::fromLatin1(SESSION_BUS_PATH),
                                          QString::fromLatin1(SESSION_BUS_NAME),
                                          QStringLiteral("Activate"));
}

} // namespace

class TestActivation : public test::OnPrivateSessionBus {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    }

    // What a start takes from its environment; junk is left out.
    void launchPlatformData_data()
    {
        QTest::addColumn<QByteArray>("xdg_token");
        QTest::addColumn<QByteArray>("startup_id");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("none") << QByteArray() << QByteArray() << QVariantMap{};
        QTest::newRow("Wayland launcher")
            << QByteArray("abc-123_xyz") << QByteArray()
            << QVariantMap{{"activation-token", QStringLiteral("abc-123_xyz")}};
        QTest::newRow("GNOME launcher (startup id)")
            << QByteArray() << QByteArray("gnome-shell/Swellguard/4863-0-vm_TIME1796889")
            << QVariantMap{{"desktop-startup-id",
                            QStringLiteral("gnome-shell/Swellguard/4863-0-vm_TIME1796889")}};
        QTest::newRow("both") << QByteArray("t1") << QByteArray("s1")
                              << QVariantMap{{"activation-token", QStringLiteral("t1")},
                                             {"desktop-startup-id", QStringLiteral("s1")}};
        QTest::newRow("spaces and control characters are not a token")
            << QByteArray("a b") << QByteArray("x\ty") << QVariantMap{};
        QTest::newRow("far too long") << QByteArray(5000, 'a') << QByteArray() << QVariantMap{};
    }
    void launchPlatformData()
    {
        QFETCH(QByteArray, xdg_token);
        QFETCH(QByteArray, startup_id);
        QFETCH(QVariantMap, expected);
        if (!xdg_token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", xdg_token);
        if (!startup_id.isEmpty())
            qputenv("DESKTOP_STARTUP_ID", startup_id);
        QCOMPARE(SingleInstance::launch_platform_data(), expected);
    }

    // A later start reaches the running monitor with its platform data; one
    // of an earlier version is still reached, without it.
    void handsPlatformDataToRunningMonitor_data()
    {
        QTest::addColumn<bool>("knows_platform_data");
        QTest::addColumn<QStringList>("answered");
        QTest::newRow("current monitor") << true << QStringList{"a{sv}"};
        QTest::newRow("earlier monitor") << false << QStringList{""};
    }
    void handsPlatformDataToRunningMonitor()
    {
        QFETCH(bool, knows_platform_data);
        QFETCH(QStringList, answered);
        RunningMonitorThread running(knows_platform_data);
        QVERIFY(running.monitor->registered);
        SingleInstance later;
        const QVariantMap data{{"activation-token", QStringLiteral("token-42")}};
        QVERIFY(later.hand_over_to_running(data));
        QCOMPARE(running.monitor->signatures(), answered);
        if (knows_platform_data)
            QCOMPARE(running.monitor->platform_data(), data);
    }

    // Both forms of the call, from another client, show the dashboard.
    void runningMonitorAnswersBothForms_data()
    {
        QTest::addColumn<bool>("with_data");
        QTest::newRow("Activate()") << false;
        QTest::newRow("Activate(a{sv})") << true;
    }
    void runningMonitorAnswersBothForms()
    {
        QFETCH(bool, with_data);
        SingleInstance running;
        int activations = 0;
        running.on_activate = [&] {
            ++activations;
        };
        QVERIFY(!running.hand_over_to_running()); // owns the name now
        test::BusPeer other(QStringLiteral("later-start"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(SESSION_BUS_NAME), QString::fromLatin1(SESSION_BUS_PATH),
            QString::fromLatin1(SESSION_BUS_NAME), QStringLiteral("Activate"));
        if (with_data)
            call << QVariantMap{{"activation-token", QStringLiteral("t")}};
        const QDBusMessage reply = other.bus.call(call, QDBus::BlockWithGui, 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(activations, 1);
        QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(SESSION_BUS_NAME));
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(SESSION_BUS_PATH));
    }

    // What a running monitor takes from another start's platform data.
    void usableToken_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("warning"); // a pattern; empty: none
        const QString longest(ACTIVATION_TOKEN_MAX_CHARS, u'a');
        const QString too_long(ACTIVATION_TOKEN_MAX_CHARS + 1, u'a');
        const QString megabyte(1 << 20, u'x');
        QTest::newRow("none") << QVariantMap{} << QString() << QString();
        QTest::newRow("empty token: none given")
            << QVariantMap{{"activation-token", QString()}} << QString() << QString();
        QTest::newRow("activation token")
            << QVariantMap{{"activation-token", "abc-123_xyz"}} << "abc-123_xyz" << QString();
        QTest::newRow("startup id") << QVariantMap{{"desktop-startup-id", "gnome/1-0_TIME5"}}
                                    << "gnome/1-0_TIME5" << QString();
        QTest::newRow("the activation token first")
            << QVariantMap{{"activation-token", "t1"}, {"desktop-startup-id", "s1"}} << "t1"
            << QString();
        QTest::newRow("at the length limit")
            << QVariantMap{{"activation-token", longest}} << longest << QString();
        QTest::newRow("a character over the limit")
            << QVariantMap{{"activation-token", too_long}} << QString()
            << "activation-token \\(4097 characters long\\)";
        QTest::newRow("a megabyte token, a good startup id")
            << QVariantMap{{"activation-token", megabyte}, {"desktop-startup-id", "s2"}} << "s2"
            << "activation-token \\(1048576 characters long\\)";
        QTest::newRow("a megabyte startup id")
            << QVariantMap{{"desktop-startup-id", megabyte}} << QString()
            << "desktop-startup-id \\(1048576 characters long\\)";
        QTest::newRow("both bad: one warning naming both")
            << QVariantMap{{"activation-token", megabyte}, {"desktop-startup-id", "s\u00e9"}}
            << QString()
            << "activation-token \\(1048576 characters long\\) and desktop-startup-id "
               "\\(not printable ASCII";
        QTest::newRow("non-ASCII") << QVariantMap{{"activation-token", "t\u00e9"}} << QString()
                                   << "activation-token \\(not printable ASCII";
        QTest::newRow("control character")
            << QVariantMap{{"activation-token", "t\x01"}} << QString()
            << "activation-token \\(not printable ASCII";
        QTest::newRow("space") << QVariantMap{{"activation-token", "a b"}} << QString()
                               << "activation-token \\(not printable ASCII";
        QTest::newRow("not a string")
            << QVariantMap{{"activation-token", 42}, {"desktop-startup-id", "s3"}} << "s3"
            << "activation-token \\(not a string\\)";
        QTest::newRow("other keys are no business of ours")
            << QVariantMap{{"x-other", QString(5000, u'z')}} << QString() << QString();
    }
    void usableToken()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QString, token);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QCOMPARE(SingleInstance::usable_token(data), token);
    }

    // Calls as fast as they come: the first brings the dashboard forward at
    // once, the rest of each interval share one, and the last call is still
    // followed by one.
    void burstIsBroughtForwardOncePerInterval()
    {
        SingleInstance running;
        BroughtForward forward;
        forward.attach(running);
        QVERIFY(running.activate());
        QCOMPARE(forward.at_ns.size(), 1); // no delay for a single start
        qint64 last_call_ns = 0;
        for (int i = 0; i < 3000; ++i) {
            if (i % 10 == 0)
                QTest::qWait(1); // the timer's turn between calls
            last_call_ns = forward.clock.nsecsElapsed();
            QVERIFY(running.activate());
        }
        const qint64 burst_ms = forward.clock.elapsed();
        QTRY_VERIFY(forward.at_ns.last() >= last_call_ns);
        QTest::qWait(3 * ACTIVATE_INTERVAL_MS); // and nothing after that
        QVERIFY2(forward.at_ns.last() >= last_call_ns, "the last call was not followed by one");
        QVERIFY2(forward.spaced(), qPrintable(QString::number(forward.at_ns.size())));
        QVERIFY2(forward.at_ns.size() <= burst_ms / ACTIVATE_INTERVAL_MS + 2,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(forward.at_ns.size()).arg(burst_ms)));
        // After a quiet interval the next call is answered at once again.
        const qsizetype before = forward.at_ns.size();
        QVERIFY(running.activate());
        QCOMPARE(forward.at_ns.size(), before + 1);
    }

    // A release drops a bring-forward that was still to come.
    void releaseDropsThePendingOne()
    {
        SingleInstance running;
        BroughtForward forward;
        forward.attach(running);
        QVERIFY(running.activate());
        QVERIFY(running.activate()); // pending
        running.release();
        QVERIFY(!running.activate());
        QTest::qWait(2 * ACTIVATE_INTERVAL_MS);
        QCOMPARE(forward.at_ns.size(), 1);
    }

    // A flood of calls over the bus, sent without waiting for answers as a
    // hostile client would: all of them are taken, the dashboard comes
    // forward at most once an interval, and once more after the last one.
    void floodOverTheBus()
    {
        SingleInstance running;
        BroughtForward forward;
        forward.attach(running);
        QVERIFY(!running.hand_over_to_running()); // owns the name now
        test::BusPeer other(QStringLiteral("flood"));
        QVERIFY(other.bus.isConnected());
        const QString name = running.bus_name();
        const QVariantMap data{{"activation-token", QStringLiteral("flood-token")}};
        const qint64 start_ms = forward.clock.elapsed();
        for (int i = 0; i < 5000; ++i)
            QVERIFY(other.bus.send(activate_call(name) << data));
        // The calls of one connection arrive in order: once this one is
        // answered, all of them have been taken.
        QDBusPendingCall last = other.bus.asyncCall(activate_call(name) << data);
        QTRY_VERIFY_WITH_TIMEOUT(last.isFinished(), 30000);
        QVERIFY2(!last.isError(), qPrintable(last.error().message()));
        const qint64 answered_ns = forward.clock.nsecsElapsed();
        const qint64 flood_ms = forward.clock.elapsed() - start_ms;
        QTest::qWait(3 * ACTIVATE_INTERVAL_MS);
        QVERIFY(!forward.at_ns.isEmpty());
        QVERIFY2(forward.at_ns.last() >= answered_ns - ACTIVATE_INTERVAL_MS * 1000000LL,
                 "the last call was not followed by one");
        QVERIFY(forward.spaced());
        QVERIFY2(forward.at_ns.size() <= flood_ms / ACTIVATE_INTERVAL_MS + 2,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(forward.at_ns.size()).arg(flood_ms)));
        running.release();
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(SESSION_BUS_PATH));
    }

    // An oversized token over the bus: the call is answered and the
    // dashboard comes forward, the token is left out with one warning.
    // Platform data of any size is answered; only its first entries are
    // read (a launcher gives two): a faulty startup id after 100,000 other
    // entries is never looked at, the same one first is, with its warning.
    void hugePlatformDataOverTheBus_data()
    {
        QTest::addColumn<bool>("id_first");
        QTest::newRow("faulty startup id after 100,000 entries") << false;
        QTest::newRow("faulty startup id first") << true;
    }
    void hugePlatformDataOverTheBus()
    {
        QFETCH(bool, id_first);
        SingleInstance running;
        BroughtForward forward;
        forward.attach(running);
        QVERIFY(!running.hand_over_to_running());
        test::BusPeer other(QStringLiteral("huge"));
        // On the wire a map's entries go in key order: "a..." before "desktop-...",
        // "desktop-..." before "z...".
        QVariantMap data{{"desktop-startup-id", QStringLiteral("not a token")}};
        const QString filler = id_first ? QStringLiteral("z%1") : QStringLiteral("a%1");
        for (int i = 0; i < 100000; ++i)
            data.insert(filler.arg(i, 6, 10, QLatin1Char('0')), QString());
        if (id_first)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                                   "desktop-startup-id \\(not printable")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QDBusPendingCall call = other.bus.asyncCall(activate_call(running.bus_name()) << data);
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 10000);
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        QTRY_COMPARE(forward.at_ns.size(), 1);
        running.release();
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(SESSION_BUS_PATH));
    }

    void oversizedTokenOverTheBus()
    {
        SingleInstance running;
        BroughtForward forward;
        forward.attach(running);
        QVERIFY(!running.hand_over_to_running());
        test::BusPeer other(QStringLiteral("oversized"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("desktop-startup-id \\(1048576 ")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QDBusPendingCall call =
            other.bus.asyncCall(activate_call(running.bus_name())
                                << QVariantMap{{"desktop-startup-id", QString(1 << 20, u'x')}});
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 10000);
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        QCOMPARE(forward.at_ns.size(), 1);
        running.release();
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(SESSION_BUS_PATH));
    }
};

QTEST_MAIN(TestActivation)
#include "tst_activation.moc"
