// SPDX-License-Identifier: MIT
// A flood of Activate calls at a running monitor, as a broken or hostile
// client on the session bus sends them: from another process, without
// waiting for answers, at the real window wired as the program wires it.
// Prints the calls' time, the longest gap of a 5 ms heartbeat on the GUI
// thread, how often the window manager was asked to bring the dashboard
// forward, and resident memory before, right after and 3 s after the flood.
// It runs on a session bus of its own and, for the window, on whatever
// display it is given (scripts/bench's, with a window manager).
// Usage: bench_activation [CALLS [KIND]]
//   KIND  plain (Activate()), token (with a launcher's token), big-token (a
//         1 MB activation token), big-dict (platform data of 100,000 keys)
#include "dashboard/monitor_window.h"
#include "desktop/single_instance.h"
#include "desktop/window_activation.h"
#include "feeds/program_settings.h"
#include "support/private_session_bus.h"
#include "support/process_status.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace swellguard;

namespace {

QDBusMessage call_of(const QString &name, const QString &kind, int n)
{
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(SESSION_BUS_PATH),
                                                       QString::fromLatin1(SESSION_BUS_NAME),
                                                       QStringLiteral("Activate"));
    if (kind == u"token")
        call << QVariantMap{{"activation-token", QStringLiteral("launch-token-%1").arg(n)}};
    else if (kind == u"big-token")
        call << QVariantMap{{"activation-token", QString(1 << 20, QChar(u'a' + n % 26))}};
    else if (kind == u"big-dict") {
        QVariantMap data;
        for (int k = 0; k < 100000; ++k)
            data.insert(QStringLiteral("key-%1").arg(k), k);
        call << data;
    }
    return call;
}

// The flooding client: CALLS calls sent without waiting for answers (so with
// no answer asked for), then one it waits for, which the monitor takes after
// all the others.
int flood(const QString &address, const QString &name, int calls, const QString &kind)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("flood"));
    if (!bus.isConnected())
        return 2;
    for (int i = 0; i < calls; ++i)
        bus.send(call_of(name, kind, i));
    const QDBusMessage last =
        bus.call(call_of(name, QStringLiteral("plain"), 0), QDBus::Block, 600000);
    return last.type() == QDBusMessage::ReplyMessage ? 0 : 3;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && qstrcmp(argv[1], "--flood") == 0) {
        QCoreApplication app(argc, argv);
        return flood(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     QByteArray(argv[4]).toInt(), QString::fromLocal8Bit(argv[5]));
    }
    const int calls = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const QString kind = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("plain");

    QApplication app(argc, argv);
    test::PrivateSessionBus bus;
    if (bus.address.isEmpty()) {
        std::fprintf(stderr, "no dbus-daemon\n");
        return 2;
    }
    SingleInstance instance;
    if (instance.hand_over_to_running())
        return 2;
    MonitorWindow window(program_build_settings());
    int brought_forward = 0;
    instance.on_activate = [&] {
        ++brought_forward;
        bring_forward(&window, [&window] { window._tray_show(); });
    };
    window.setWindowTitle(QStringLiteral("Swellguard"));
    window.resize(1000, 950);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        return 2;
    QTest::qWait(2000); // settled: first polls, layout

    QElapsedTimer beat_clock;
    qint64 last_beat = 0, longest_gap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, &app, [&] {
        const qint64 now = beat_clock.nsecsElapsed();
        longest_gap = std::max(longest_gap, now - last_beat);
        last_beat = now;
    });
    const qint64 rss_before = test::resident_kib();
    beat_clock.start();
    heartbeat.start(5);

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--flood"), bus.address, instance.bus_name(),
                  QString::number(calls), kind});
    QElapsedTimer flood_clock;
    flood_clock.start();
    while (client.state() != QProcess::NotRunning)
        QTest::qWait(1);
    const qint64 flood_ms = flood_clock.elapsed();
    const qint64 rss_after = test::resident_kib();
    const int forward_in_flood = brought_forward;
    QTest::qWait(3000);
    const qint64 rss_settled = test::resident_kib();
    heartbeat.stop();

    std::printf("kind %s\ncalls %d\nclient_status %d\nflood_ms %lld\n"
                "longest_heartbeat_ms %.1f\nbrought_forward %d\nbrought_forward_after %d\n"
                "rss_before_kib %lld\nrss_after_kib %lld\nrss_settled_kib %lld\n",
                qPrintable(kind), calls, client.exitCode(), flood_ms, longest_gap / 1e6,
                forward_in_flood, brought_forward, rss_before, rss_after, rss_settled);
    instance.release();
    window.stop_poller_for_exit();
    return client.exitCode();
}
