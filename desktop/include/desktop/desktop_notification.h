// SPDX-License-Identifier: MIT
#pragma once
// Desktop notifications for product alerts: each alert is also posted to the
// desktop's notification server (org.freedesktop.Notifications on the
// session bus) as a critical notification, which GNOME and KDE keep on
// screen until it is dismissed, over full-screen windows too. A newer alert's
// notification takes the place of the older one while that is still shown,
// so what is on screen is the newest alert. Activating it asks for the
// dashboard. The call is asynchronous: without a session bus or
// a notification server nothing else changes, and nothing ever waits for it.
#include <QMap>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

namespace swellguard {

inline constexpr char NOTIFICATIONS_SERVICE[] = "org.freedesktop.Notifications";
inline constexpr char NOTIFICATIONS_PATH[] = "/org/freedesktop/Notifications";
inline constexpr char NOTIFICATIONS_INTERFACE[] = "org.freedesktop.Notifications";
// The desktop entry the program is installed with, also its icon's name.
inline constexpr char DESKTOP_ENTRY_NAME[] = "org.tremvale.Swellguard";

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    // `app_icon` is an icon name or the absolute path of a picture.
    explicit DesktopNotifier(const QString &app_icon, QObject *parent = nullptr);

    // The icon a notification of the running program carries: the installed
    // icon's name for the packaged form, else the logo's absolute path.
    static QString program_icon();

    // Posts one notification and returns at once.
    void post(const QString &summary, const QString &body);

    // Ids the server gave to notifications it still shows.
    QList<uint> open_ids() const { return _posted.keys(); }

Q_SIGNALS:
    // The user activated one of this program's notifications. A Wayland
    // activation token the server sent with it is already in the
    // environment, where the next window activation takes it.
    void activated();

private Q_SLOTS:
    void _on_action_invoked(uint id, const QString &action_key);
    void _on_activation_token(uint id, const QString &token);
    void _on_closed(uint id, uint reason);

private:
    void _listen();
    void _notify(const QString &summary, const QString &body);
    void _close(uint id);
    QString _app_icon;
    bool _listening = false;
    // Whether the notification server reads markup in bodies, once it has
    // said so; forgotten when another server takes the name.
    std::optional<bool> _body_markup;
    unsigned _server_generation = 0;
    int _asking = 0; // GetCapabilities calls not answered yet
    // The newest alert's notification, which the next one replaces.
    uint _shown = 0;
    bool _in_flight = false; // a Notify call not answered yet
    // Alerts that came while a call was in flight, oldest first.
    static constexpr std::size_t MAX_WAITING_NOTIFICATIONS = 32;
    std::deque<std::pair<QString, QString>> _waiting;
    // Posted ids, each with the activation token the server sent for it.
    QMap<uint, QString> _posted;
};

} // namespace swellguard
