// SPDX-License-Identifier: MIT
#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for the test
// and stopped with it, made the process's session bus. Make it before
// anything in the process has used the session bus.
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

namespace swellguard::test {

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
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

// A test object whose every test runs on a PrivateSessionBus of its own,
// started before the first test (this initTestCase); a machine that cannot
// start dbus-daemon skips them all. Derive the test class from it in place
// of QObject.
class OnPrivateSessionBus : public QObject {
    Q_OBJECT

protected:
    QString bus_address() const { return _bus ? _bus->address : QString(); }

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
