// SPDX-License-Identifier: MIT
#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for the test
// and stopped with it, made the process's session bus. Make it before
// anything in the process has used the session bus.
#include <QProcess>
#include <QString>
#include <QTest>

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

} // namespace swellguard::test
