// SPDX-License-Identifier: MIT
// A later start hands its launcher's activation token to the running
// monitor: what it reads from its environment, what goes over the bus, and
// that a running monitor answers both forms of Activate.
#include "dashboard/single_instance.h"
#include "support/private_session_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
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
    FakeRunningMonitor(const QString &address, bool knows_platform_data)
        : bus(QDBusConnection::connectToBus(address, QStringLiteral("running-monitor"))),
          _knows_platform_data(knows_platform_data)
    {
        bus.registerVirtualObject(QString::fromLatin1(SESSION_BUS_PATH), &_object);
        registered = bus.registerService(QString::fromLatin1(SESSION_BUS_NAME));
        _object.owner = this;
    }
    ~FakeRunningMonitor() override
    {
        bus.unregisterService(QString::fromLatin1(SESSION_BUS_NAME));
        bus.unregisterObject(QString::fromLatin1(SESSION_BUS_PATH));
        QDBusConnection::disconnectFromBus(QStringLiteral("running-monitor"));
    }

    QDBusConnection bus;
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
};

// The running monitor answers from a thread of its own, as from another
// process: the later start blocks in its call.
class RunningMonitorThread {
public:
    RunningMonitorThread(const QString &address, bool knows_platform_data)
    {
        _thread.start();
        _context.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_context,
            [&] { monitor = std::make_unique<FakeRunningMonitor>(address, knows_platform_data); },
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
        RunningMonitorThread running(bus_address(), knows_platform_data);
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
        QDBusConnection other =
            QDBusConnection::connectToBus(bus_address(), QStringLiteral("later-start"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(SESSION_BUS_NAME), QString::fromLatin1(SESSION_BUS_PATH),
            QString::fromLatin1(SESSION_BUS_NAME), QStringLiteral("Activate"));
        if (with_data)
            call << QVariantMap{{"activation-token", QStringLiteral("t")}};
        const QDBusMessage reply = other.call(call, QDBus::BlockWithGui, 5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("later-start"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(activations, 1);
        QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(SESSION_BUS_NAME));
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(SESSION_BUS_PATH));
    }
};

QTEST_MAIN(TestActivation)
#include "tst_activation.moc"
