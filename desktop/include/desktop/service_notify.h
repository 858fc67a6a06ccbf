// SPDX-License-Identifier: MIT
#pragma once
// What the program tells a service manager that started it (a systemd user
// service of Type=notify): that it is ready, that its GUI thread still runs
// its event loop, and that it is stopping. The manager restarts a program
// whose pings stop. Where no manager asked for this (NOTIFY_SOCKET unset)
// nothing of it runs.
#include <QObject>
#include <QTimer>

#include <functional>

namespace swellguard {

class ServiceNotify : public QObject {
    Q_OBJECT

public:
    // Reads NOTIFY_SOCKET and WATCHDOG_USEC; with a watchdog, pings at half
    // its interval from a timer of this thread's event loop.
    ServiceNotify();

    // Whether a service manager listens.
    bool active() const { return _active; }
    // The watchdog's ping interval in milliseconds, 0 where there is none.
    int ping_interval_ms() const { return _watchdog.isActive() ? _watchdog.interval() : 0; }

    // READY=1, once, from the event loop's first pass on which `ready` says so
    // (asked again every 50 ms until it does).
    void ready_when(std::function<bool()> ready);
    // STOPPING=1, once; the pings end.
    void stopping();
    // STOPPING=1 as soon as `window` is asked to close.
    void stopping_on_close(QObject &window);
    // This start ends at once because a monitor already runs in the session:
    // said ready and stopping in one message, so that the manager takes the
    // end for a clean one rather than a start that failed.
    void handed_over();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _send(const char *state);

    bool _active = false;
    bool _ready_sent = false;
    bool _stopping_sent = false;
    QTimer _watchdog;
    QTimer _ready_check;
    std::function<bool()> _ready;
};

} // namespace swellguard
