// SPDX-License-Identifier: MIT
#include "dashboard/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace swellguard {

bool SingleInstance::hand_over_to_running()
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
    const QDBusMessage call = QDBusMessage::createMethodCall(
        name, path, QString::fromLatin1(SESSION_BUS_NAME), QStringLiteral("Activate"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // NOTE: a monitor that holds the name but does not answer is of no use
    // to the user; monitoring twice is better than not at all.
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate()
{
    if (on_activate)
        on_activate();
}

} // namespace swellguard
