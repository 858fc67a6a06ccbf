// SPDX-License-Identifier: MIT
#pragma once
// A PulseAudio server of the test's own, with one null sink as its default
// output, started for the test and stopped with it, and made the process's
// sound server (PULSE_SERVER). Make it before anything in the process has
// spoken to a sound server.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace swellguard::test {

class PrivateSoundServer {
public:
    // The null sink's name.
    static constexpr const char *SINK = "swellguard_test_sink";

    PrivateSoundServer()
    {
        if (!_dir.isValid())
            return;
        const QString socket = _dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const QString folder = _dir.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            env.insert(QString::fromLatin1(name), folder);
        }
        env.remove(QStringLiteral("PULSE_SERVER"));
        _server.setProcessEnvironment(env);
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _server.setStandardOutputFile(QProcess::nullDevice());
        // A test that crashes leaves no server behind.
        _server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        _server.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
             QStringLiteral("--load=module-null-sink sink_name=") + QString::fromLatin1(SINK),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                 socket});
        if (!_server.waitForStarted(5000))
            return;
        // Up once its socket is there.
        for (int waited = 0; waited < 15000 && !QFile::exists(socket); waited += 20) {
            if (_server.state() != QProcess::Running)
                return;
            QThread::msleep(20);
        }
        if (!QFile::exists(socket))
            return;
        address = QStringLiteral("unix:") + socket;
        qputenv("PULSE_SERVER", address.toUtf8());
    }
    ~PrivateSoundServer()
    {
        _server.kill();
        _server.waitForFinished(2000);
    }
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    // Empty when the server could not be started (not installed).
    QString address;

private:
    QTemporaryDir _dir;
    QProcess _server;
};

} // namespace swellguard::test
