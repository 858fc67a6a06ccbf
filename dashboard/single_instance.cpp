// SPDX-License-Identifier: MIT
#include "dashboard/single_instance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace swellguard {

namespace {

const QString ACTIVATION_TOKEN_KEY = QStringLiteral("activation-token");
const QString STARTUP_ID_KEY = QStringLiteral("desktop-startup-id");

// A token as the launcher's protocol allows it (printable ASCII, no spaces),
// of a sane length; anything else from the bus is dropped.
bool plausible_token(const QString &token)
{
    return !token.isEmpty() && token.size() <= 4096 &&
           std::all_of(token.begin(), token.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

} // namespace

QVariantMap SingleInstance::launch_platform_data()
{
    QVariantMap data;
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (plausible_token(token))
        data.insert(ACTIVATION_TOKEN_KEY, token);
    const QString startup_id = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (plausible_token(startup_id))
        data.insert(STARTUP_ID_KEY, startup_id);
    return data;
}

bool SingleInstance::hand_over_to_running(const QVariantMap &platform_data)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = QString::fromLatin1(SESSION_BUS_NAME);
    const QString path = QString::fromLatin1(SESSION_BUS_PATH);
    // The object first, so that a start racing this one finds it answering
    // as soon as the name is ours.
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    if (bus.registerService(name))
        return false;
    bus.unregisterObject(path);
    const auto activate = [&] {
        return QDBusMessage::createMethodCall(name, path, QString::fromLatin1(SESSION_BUS_NAME),
                                              QStringLiteral("Activate"));
    };
    QDBusMessage reply = bus.call(activate() << platform_data, QDBus::Block, 5000);
    // A running monitor of an earlier version knows only the call without
    // platform data.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod) ||
         reply.errorName() == QDBusError::errorString(QDBusError::InvalidArgs)))
        reply = bus.call(activate(), QDBus::Block, 5000);
    // NOTE: a monitor that holds the name but does not answer is of no use
    // to the user; monitoring twice is better than not at all.
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate()
{
    if (on_activate)
        on_activate();
}

void SingleInstance::Activate(const QVariantMap &platform_data)
{
    // On Wayland the compositor gives the focus to a window activated with
    // the token of a launch it has seen; Qt's Wayland plugin takes it from
    // the environment at the window's next activation, and clears it there.
    // GNOME's launchers hand theirs over as the startup id.
    QString token = platform_data.value(ACTIVATION_TOKEN_KEY).toString();
    if (!plausible_token(token))
        token = platform_data.value(STARTUP_ID_KEY).toString();
    if (plausible_token(token) && QGuiApplication::platformName().startsWith(u"wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    Activate();
}

void bring_forward(QWidget *window, const std::function<void()> &show)
{
    show();
    // NOTE: asking is all a program can do; whether the window gets the
    // focus is the compositor's decision, made a moment later.
    QTimer::singleShot(1000, window, [target = QPointer<QWidget>(window)] {
        if (!target || target->isActiveWindow())
            return;
        if (target->isVisible() && QGuiApplication::platformName().startsWith(u"wayland")) {
            target->hide();
            target->show();
        }
        QApplication::alert(target);
    });
}

} // namespace swellguard
