// SPDX-License-Identifier: MIT
#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for the test
// and stopped with it, made the process's session bus. Make it before
// anything in the process has used the session bus (in main, before the
// application object, where making that opens the bus). And the connections
// other processes would have to it.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

namespace swellguard::test {

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // never the desktop's own bus
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!_daemon.waitForStarted(5000))
            return;
        QByteArray line;
        while (!line.contains('\n') && _daemon.waitForReadyRead(5000))
            line += _daemon.readAllStandardOutput();
        address = QString::fromUtf8(line.trimmed());
        if (!address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        _daemon.kill();
        _daemon.waitForFinished(2000);
    }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the daemon could not be started (not installed).
    QString address;

private:
    QProcess _daemon;
};

// A connection of its own to the session bus, named `name`, as another
// process on the bus would have: a running monitor, a notification server, a
// later start. What it serves and the names it owns are given up, and the
// connection closed, when it goes; make it the last member of an object that
// it serves, so that it goes first.
class BusPeer {
public:
    explicit BusPeer(const QString &name)
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {}
    ~BusPeer()
    {
        for (const QString &service : std::as_const(_services))
            bus.unregisterService(service);
        for (const QString &path : std::as_const(_paths))
            bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(bus.name());
    }
    BusPeer(const BusPeer &) = delete;
    BusPeer &operator=(const BusPeer &) = delete;

    // Serves `object` at `path`; false where the bus refused.
    bool serve(const QString &path, QObject *object, QDBusConnection::RegisterOptions options)
    {
        _paths << path;
        return bus.registerObject(path, object, options);
    }
    bool serve(const QString &path, QDBusVirtualObject *object)
    {
        _paths << path;
        return bus.registerVirtualObject(path, object);
    }
    // Takes the name `service`; false where the bus refused.
    bool own(const QString &service)
    {
        _services << service;
        return bus.registerService(service);
    }

    QDBusConnection bus;

private:
    QStringList _paths;
    QStringList _services;
};

// A test object whose every test runs on a PrivateSessionBus of its own,
// started before the first test (this initTestCase); a machine that cannot
// start dbus-daemon skips them all. Derive the test class from it in place
// of QObject; a BusPeer stands for another process on that bus.
class OnPrivateSessionBus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        _bus = std::make_unique<PrivateSessionBus>();
        if (_bus->address.isEmpty())
            QSKIP("dbus-daemon could not be started");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

private:
    std::unique_ptr<PrivateSessionBus> _bus;
};

} // namespace swellguard::test
