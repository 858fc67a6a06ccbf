// SPDX-License-Identifier: MIT
#include "desktop/service_notify.h"

#include <QEvent>

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace swellguard {

// Passes the program's state to the service manager through sd_notify, and does nothing where
// NOTIFY_SOCKET is empty. The constructor starts the watchdog pings and prepares the readiness
// poll, which ready_when starts later. Two flags shared by the methods keep READY and STOPPING to
// one message each. Both timers need a running event loop, so a blocked loop also stops the pings.
ServiceNotify::ServiceNotify()
{
    _active = !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
    if (!_active)
        return;
    // NOTE: sd_watchdog_enabled also checks WATCHDOG_PID, so a program this
    // one started would not take the watchdog for its own.
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Microseconds to milliseconds, halved: 30000000 gives a ping every 15000 ms. Under 2000
        // the division gives 0, which the clamp raises to 1, since a zero interval would fire on
        // every loop pass.
        const std::uint64_t half_ms = usec / 2000;
        _watchdog.setInterval(static_cast<int>(std::clamp<std::uint64_t>(half_ms, 1, INT32_MAX)));
        _watchdog.setTimerType(Qt::PreciseTimer);
        connect(&_watchdog, &QTimer::timeout, this, [this] { _send("WATCHDOG=1"); });
        _watchdog.start();
    }
    _ready_check.setInterval(50);
    connect(&_ready_check, &QTimer::timeout, this, [this] {
        // handed_over sets both flags but leaves this timer running, so the next tick ends it
        // here.
        if (_ready_sent || _stopping_sent) {
            _ready_check.stop();
            return;
        }
        // An empty function counts as ready.
        if (_ready && !_ready())
            return;
        _ready_check.stop();
        _ready_sent = true;
        _send("READY=1\nSTATUS=watching the warning centers' feeds");
    });
}

void ServiceNotify::ready_when(std::function<bool()> ready)
{
    if (!_active || _ready_sent)
        return;
    _ready = std::move(ready);
    // The first check runs once the event loop does.
    QTimer::singleShot(0, &_ready_check, [this] {
        // Checked again because stopping or handed_over may have run before this loop pass.
        if (!_ready_sent && !_stopping_sent)
            _ready_check.start();
    });
}

void ServiceNotify::stopping()
{
    if (!_active || _stopping_sent)
        return;
    _stopping_sent = true;
    _watchdog.stop();
    _ready_check.stop();
    _send("STOPPING=1");
}

void ServiceNotify::stopping_on_close(QObject &window)
{
    if (_active)
        window.installEventFilter(this);
}

void ServiceNotify::handed_over()
{
    if (!_active || _stopping_sent)
        return;
    _ready_sent = _stopping_sent = true;
    _watchdog.stop();
    _send("READY=1\nSTOPPING=1\nSTATUS=a monitor already runs in this session; it was asked to "
          "show its dashboard");
}

bool ServiceNotify::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close)
        stopping();
    // The base class returns false, so the window still gets its close event.
    return QObject::eventFilter(watched, event);
}

void ServiceNotify::_send(const char *state)
{
    // A manager that has gone away is no failure of the program's.
    sd_notify(0, state);
}

} // namespace swellguard
