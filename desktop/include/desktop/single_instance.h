// SPDX-License-Identifier: MIT
#pragma once
// One monitor per graphical session: the first program to start on a display
// owns a well-known name on the D-Bus session bus; a later start on the same
// display asks it to show its dashboard and ends. Without a session bus every
// start runs on its own.
#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVariantMap>

#include <functional>

namespace swellguard {

inline constexpr char SESSION_BUS_NAME[] = "org.tremvale.Swellguard";
inline constexpr char SESSION_BUS_PATH[] = "/org/tremvale/Swellguard";
// The answer to Activate from a monitor whose window is closing.
inline constexpr char SESSION_BUS_CLOSING_ERROR[] = "org.tremvale.Swellguard.Error.Closing";
// However many Activate calls come in, the dashboard is brought forward at
// most once in this many milliseconds: the first call at once, the rest of
// a burst once at its end.
inline constexpr int ACTIVATE_INTERVAL_MS = 100;
// The most entries of another start's platform data that are read; a
// launcher gives two ("activation-token", "desktop-startup-id").
inline constexpr int PLATFORM_DATA_MAX_ENTRIES = 16;
// The longest activation token or startup id taken from another start.
inline constexpr int ACTIVATION_TOKEN_MAX_CHARS = 4096;

// The bus name of the monitor for the graphical session that `env` describes.
// NOTE: one user's graphical sessions (a second seat, a remote desktop) share
// one session bus, so the name carries the display the windows go to:
// WAYLAND_DISPLAY where set, else the X server of DISPLAY, else the login
// session (XDG_SESSION_ID); every start in one session sees the same display,
// whatever started it. With none of these it is SESSION_BUS_NAME itself.
QString session_bus_name(const QProcessEnvironment &env);

class SingleInstance : public QObject {
    Q_OBJECT

public:
    SingleInstance();

    // True when a monitor already runs in this session and has been asked to
    // show its dashboard: this start should end. Otherwise this program now
    // owns the name (or there is no session bus) and should run.
    // `platform_data` goes with the request, as launch_platform_data() gives it.
    bool hand_over_to_running(const QVariantMap &platform_data = {});

    // What this start was given by its launcher to bring a window forward,
    // as org.freedesktop.Application passes it: "activation-token" (Wayland,
    // XDG_ACTIVATION_TOKEN) and "desktop-startup-id" (DESKTOP_STARTUP_ID,
    // which GNOME's launchers give on Wayland too). Read it before the
    // application object exists: Qt takes DESKTOP_STARTUP_ID for itself.
    static QVariantMap launch_platform_data();

    // What Activate does once the dashboard exists.
    std::function<void()> on_activate;

    // From the moment `window` is asked to close, this program no longer
    // answers for the session (see release).
    void release_on_close(QObject &window);
    // Gives the name up at once, so that a start from now on runs a monitor
    // of its own, and refuses every later Activate with
    // SESSION_BUS_CLOSING_ERROR: a close is final.
    void release();
    bool released() const { return _released; }
    // The name this program asked for; empty before hand_over_to_running.
    QString bus_name() const { return _name; }
    // Why there is no session bus (so no single instance and no desktop
    // notifications), as hand_over_to_running found; empty where there is one.
    QString session_bus_error() const { return _bus_error; }

    // What a later start's Activate over the bus does: on_activate, or
    // false (refused) once released. Calls closer together than
    // ACTIVATE_INTERVAL_MS share one on_activate, run when the interval is
    // up; nothing is kept per call.
    bool activate();
    // The same, with the later start's platform data: its activation token
    // lets the dashboard take the focus where the compositor asks for one.
    bool activate(const QVariantMap &platform_data);

    // The token in `platform_data` that can serve to take the focus: its
    // "activation-token", else its "desktop-startup-id", each a text of
    // printable ASCII without spaces of at most ACTIVATION_TOKEN_MAX_CHARS
    // characters. Any other value under those keys is left out, with one
    // warning for the call; empty where none serves.
    static QString usable_token(const QVariantMap &platform_data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _bring_forward();

    // The object a later start calls at SESSION_BUS_PATH; a child of this.
    QObject *_bus_object;
    // The one bring-forward that stands for the calls of a burst.
    QTimer _pending;
    QElapsedTimer _since_brought_forward;
    // The newest usable token of the calls the pending bring-forward
    // stands for.
    QString _token;
    QString _bus_error;
    QString _name;
    bool _owned = false;
    bool _released = false;
};

} // namespace swellguard
