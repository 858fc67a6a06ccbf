// SPDX-License-Identifier: MIT
#pragma once
// Desktop notifications for product alerts: each alert is also posted to the
// desktop's notification server (org.freedesktop.Notifications on the
// session bus) as a critical notification, which GNOME and KDE keep on
// screen until it is dismissed, over full-screen windows too. Activating it
// asks for the dashboard. The call is asynchronous: without a session bus or
// a notification server nothing else changes, and nothing ever waits for it.
#include <QMap>
#include <QObject>
#include <QString>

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
    QString _app_icon;
    bool _listening = false;
    // Posted ids, each with the activation token the server sent for it.
    QMap<uint, QString> _posted;
};

} // namespace swellguard
