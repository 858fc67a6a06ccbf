// SPDX-License-Identifier: MIT
// One monitor per graphical session: the bus name each desktop environment
// gives, and on a private session bus, a running monitor that answers
// Activate until its window closes, then gives the name up and refuses.
#include "desktop/single_instance.h"
#include "support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <atomic>

using namespace swellguard;

namespace {

using Vars = QList<QPair<QString, QString>>;

QProcessEnvironment environment(const Vars &vars)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : vars)
        env.insert(name, value);
    return env;
}

// Every element of a bus name: letters, digits and "_", not starting with a
// digit; at most 255 characters in all.
bool is_valid_bus_name(const QString &name)
{
    static const QRegularExpression element(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QStringList elements = name.split(u'.');
    if (name.size() > 255 || elements.size() < 2)
        return false;
    for (const QString &e : elements) {
        if (!element.match(e).hasMatch())
            return false;
    }
    return true;
}

// A monitor whose window is closing, on a connection and a thread of its own:
// it gives the name up and refuses the call that reached it.
class ClosingMonitor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tremvale.Swellguard")

public:
    explicit ClosingMonitor(const QString &name) : _name(name) {}
    std::atomic<int> refused = 0;

public Q_SLOTS:
    Q_SCRIPTABLE void Activate()
    {
        connection().unregisterService(_name);
        sendErrorReply(QString::fromLatin1(SESSION_BUS_CLOSING_ERROR), QStringLiteral("closing"));
        ++refused;
    }

private:
    QString _name;
};

} // namespace

Q_DECLARE_METATYPE(Vars)

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PrivateSessionBus> bus;
    QString bus_address;

private Q_SLOTS:
    void nameForEachSession_data()
    {
        QTest::addColumn<Vars>("vars");
        QTest::addColumn<QString>("name");
        const QString base = QStringLiteral("org.tremvale.Swellguard");
        QTest::newRow("no display, no session") << Vars{} << base;
        QTest::newRow("X display :0") << Vars{{"DISPLAY", ":0"}} << base + ".session_x11_0";
        QTest::newRow("X display :0.0 is the same server")
            << Vars{{"DISPLAY", ":0.0"}} << base + ".session_x11_0";
        QTest::newRow("X display unix:0 is the same server")
            << Vars{{"DISPLAY", "unix:0"}} << base + ".session_x11_0";
        QTest::newRow("second screen of the same server")
            << Vars{{"DISPLAY", ":0.1"}} << base + ".session_x11_0";
        QTest::newRow("remote desktop on :10")
            << Vars{{"DISPLAY", ":10"}} << base + ".session_x11_10";
        QTest::newRow("X forwarded over ssh")
            << Vars{{"DISPLAY", "localhost:10.0"}} << base + ".session_x11_localhost_3a10";
        QTest::newRow("Wayland") << Vars{{"WAYLAND_DISPLAY", "wayland-0"}}
                                 << base + ".session_wayland_wayland_2d0";
        QTest::newRow("Wayland with Xwayland: the Wayland display counts")
            << Vars{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}
            << base + ".session_wayland_wayland_2d0";
        QTest::newRow("second Wayland session of the user")
            << Vars{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}
            << base + ".session_wayland_wayland_2d1";
        QTest::newRow("Wayland socket by path")
            << Vars{{"WAYLAND_DISPLAY", "/run/user/1000/wayland-0"}}
            << base + ".session_wayland__2frun_2fuser_2f1000_2fwayland_2d0";
        QTest::newRow("the display counts, not the login session")
            << Vars{{"DISPLAY", ":0"}, {"XDG_SESSION_ID", "3"}} << base + ".session_x11_0";
        QTest::newRow("login session without a display")
            << Vars{{"XDG_SESSION_ID", "c2"}} << base + ".session_id_c2";
        QTest::newRow("empty values are unset")
            << Vars{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}, {"XDG_SESSION_ID", ""}} << base;
        QTest::newRow("underscore kept apart from other characters")
            << Vars{{"WAYLAND_DISPLAY", "a_b"}} << base + ".session_wayland_a_5fb";
        QTest::newRow("non-ASCII")
            << Vars{{"WAYLAND_DISPLAY", "\u00e9"}} << base + ".session_wayland__c3_a9";
    }
    void nameForEachSession()
    {
        QFETCH(Vars, vars);
        QFETCH(QString, name);
        const QString got = session_bus_name(environment(vars));
        QCOMPARE(got, name);
        QVERIFY2(is_valid_bus_name(got), qPrintable(got));
    }

    // Values that would make an invalid or an overlong name still give a
    // valid one, and different values different names.
    void oddValuesGiveValidDistinctNames()
    {
        const QStringList values = {QString(300, u'x'),          QString(300, u'y'),
                                    QStringLiteral("0"),         QStringLiteral("-"),
                                    QStringLiteral("wayland-0"), QStringLiteral("wayland_2d0")};
        QStringList names;
        for (const QString &value : values) {
            const QString name = session_bus_name(environment({{"WAYLAND_DISPLAY", value}}));
            QVERIFY2(is_valid_bus_name(name), qPrintable(name));
            QVERIFY2(!names.contains(name), qPrintable(name));
            names << name;
        }
    }

    // The rest runs on a session bus of the test's own.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        bus = std::make_unique<test::PrivateSessionBus>();
        QVERIFY(!bus->address.isEmpty());
        bus_address = bus->address;
        qputenv("DISPLAY", ":97");
        qunsetenv("WAYLAND_DISPLAY");
    }
    void cleanupTestCase() { bus.reset(); }

    // A running monitor answers a later start until its window is asked to
    // close; from then on the name is free at once and Activate is refused.
    void closeIsFinal()
    {
        if (bus_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        SingleInstance running;
        int activated = 0;
        running.on_activate = [&activated] {
            ++activated;
        };
        QVERIFY(!running.hand_over_to_running()); // the first: it runs
        const QString name = QStringLiteral("org.tremvale.Swellguard.session_x11_97");
        QCOMPARE(running.bus_name(), name);

        // A later start, as a connection of its own.
        test::BusPeer other(QStringLiteral("other"));
        QVERIFY(other.bus.isConnected());
        QVERIFY(other.bus.interface()->isServiceRegistered(name));
        const QString owner = other.bus.interface()->serviceOwner(name);
        auto activate = [&other](const QString &destination) {
            return other.bus.asyncCall(QDBusMessage::createMethodCall(
                destination, QString::fromLatin1(SESSION_BUS_PATH),
                QString::fromLatin1(SESSION_BUS_NAME), QStringLiteral("Activate")));
        };
        QDBusPendingCall answered = activate(name);
        QTRY_VERIFY(answered.isFinished());
        QVERIFY2(!answered.isError(), qPrintable(answered.error().message()));
        QCOMPARE(activated, 1);

        QWidget window;
        running.release_on_close(window);
        window.close();
        QVERIFY(running.released());
        QVERIFY(!other.bus.interface()->isServiceRegistered(name));
        // A call that reached the monitor all the same (sent before the
        // name went) is refused: the caller runs a monitor of its own.
        QDBusPendingCall refused = activate(owner);
        QTRY_VERIFY(refused.isFinished());
        QVERIFY(refused.isError());
        QCOMPARE(refused.error().name(), QString::fromLatin1(SESSION_BUS_CLOSING_ERROR));
        QCOMPARE(activated, 1);
    }

    // A start whose call reached a monitor in its close (sent a moment
    // before the name went) is refused, and runs a monitor of its own,
    // owning the name.
    void startMeetingClosingMonitorRunsItsOwn()
    {
        if (bus_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        const QString name = QStringLiteral("org.tremvale.Swellguard.session_x11_97");
        QThread thread;
        ClosingMonitor monitor(name);
        monitor.moveToThread(&thread);
        thread.start();
        const auto stop = qScopeGuard([&] {
            thread.quit();
            thread.wait();
        });
        test::BusPeer closing(QStringLiteral("closing")); // goes before the thread stops
        QVERIFY(closing.serve(QString::fromLatin1(SESSION_BUS_PATH), &monitor,
                              QDBusConnection::ExportScriptableSlots));
        QVERIFY(closing.own(name));

        SingleInstance start;
        QVERIFY(!start.hand_over_to_running()); // it runs
        QCOMPARE(monitor.refused.load(), 1);
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QCOMPARE(bus->serviceOwner(name).value(), QDBusConnection::sessionBus().baseService());
        start.release();
        QVERIFY(!bus->isServiceRegistered(name));
    }

    // A monitor that holds the name with nothing served behind it (its
    // object could not be registered) is running all the same: a later
    // start hands over to it, and says why nothing is brought forward,
    // rather than run a second monitor.
    void startMeetingNameWithoutObjectRunsNoSecond()
    {
        if (bus_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        const QString name = QStringLiteral("org.tremvale.Swellguard.session_x11_97");
        test::BusPeer running(QStringLiteral("running without its object"));
        QVERIFY(running.own(name));

        SingleInstance start;
        QTest::ignoreMessage(QtWarningMsg,
                             "swellguard: a monitor already runs in this session but cannot be "
                             "asked to show its dashboard");
        QVERIFY(start.hand_over_to_running()); // it ends
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QCOMPARE(bus->serviceOwner(name).value(), running.bus.baseService());
    }

    // A monitor whose object cannot be served says so, and still holds the
    // name that keeps later starts from running monitors of their own.
    void monitorThatCannotServeSaysSo()
    {
        if (bus_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        const QString name = QStringLiteral("org.tremvale.Swellguard.session_x11_97");
        const QString path = QString::fromLatin1(SESSION_BUS_PATH);
        QObject taken;
        QDBusConnection own_bus = QDBusConnection::sessionBus();
        QVERIFY(own_bus.registerObject(path, &taken));
        const auto free_path = qScopeGuard([&] { own_bus.unregisterObject(path); });

        SingleInstance running;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^swellguard: cannot serve /org/tremvale/Swellguard on the "
                                 "session bus \\(.*\\): a later start will not bring this "
                                 "dashboard forward$")));
        QVERIFY(!running.hand_over_to_running()); // it runs
        QCOMPARE(own_bus.interface()->serviceOwner(name).value(), own_bus.baseService());
        QCOMPARE(own_bus.objectRegisteredAt(path), &taken); // left as it was
        running.release();
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
