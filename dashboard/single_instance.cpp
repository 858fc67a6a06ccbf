// SPDX-License-Identifier: MIT
#include "dashboard/single_instance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QEvent>

namespace swellguard {

namespace {

// Letters and digits as they are, every other byte of the UTF-8 text as "_"
// and two hex digits: a bus name element that tells any two texts apart.
QString name_element(const QString &text)
{
    QString element;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            element += QLatin1Char(static_cast<char>(c));
        else
            element += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    // A bus name is at most 255 characters long.
    if (element.size() > 160)
        return QStringLiteral("h") +
               QString::fromLatin1(
                   QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
    return element;
}

// The X server a DISPLAY value names, "[host]:number[.screen]": the screen
// left out (one server, one session), and ":0", ":0.0" and "unix:0" alike
// given as the number alone.
QString x_server(const QString &display)
{
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon < 0)
        return display;
    QString host = display.left(colon);
    QString number = display.mid(colon + 1);
    const qsizetype dot = number.indexOf(u'.');
    if (dot >= 0)
        number.truncate(dot);
    if (host == u"unix")
        host.clear();
    return host.isEmpty() ? number : host + u':' + number;
}

bool is_no_answer(const QDBusMessage &reply)
{
    const QString error = reply.errorName();
    return error == QDBusError::errorString(QDBusError::NoReply) ||
           error == QDBusError::errorString(QDBusError::Timeout);
}

} // namespace

QString session_bus_name(const QProcessEnvironment &env)
{
    const QString base = QString::fromLatin1(SESSION_BUS_NAME);
    const QString wayland = env.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (!wayland.isEmpty())
        return base + QStringLiteral(".session_wayland_") + name_element(wayland);
    const QString display = env.value(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        return base + QStringLiteral(".session_x11_") + name_element(x_server(display));
    const QString login = env.value(QStringLiteral("XDG_SESSION_ID"));
    if (!login.isEmpty())
        return base + QStringLiteral(".session_id_") + name_element(login);
    return base;
}

bool SingleInstance::hand_over_to_running()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    _name = session_bus_name(QProcessEnvironment::systemEnvironment());
    const QString path = QString::fromLatin1(SESSION_BUS_PATH);
    // Twice at most: a monitor that is closing refuses Activate, and has
    // given the name up by then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The object first, so that a start racing this one finds it
        // answering as soon as the name is ours.
        bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
        if (bus.registerService(_name)) {
            _owned = true;
            return false;
        }
        bus.unregisterObject(path);
        const QDBusMessage call = QDBusMessage::createMethodCall(
            _name, path, QString::fromLatin1(SESSION_BUS_NAME), QStringLiteral("Activate"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        // NOTE: a monitor that holds the name but does not answer is of no
        // use to the user; monitoring twice is better than not at all.
        if (is_no_answer(reply))
            break;
    }
    return false;
}

void SingleInstance::release_on_close(QObject &window)
{
    window.installEventFilter(this);
}

bool SingleInstance::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before the window's own close handling, which waits for the
    // poller: a start in that moment already finds the name free.
    if (event->type() == QEvent::Close)
        release();
    return QObject::eventFilter(watched, event);
}

void SingleInstance::release()
{
    if (_released)
        return;
    _released = true;
    if (_owned)
        QDBusConnection::sessionBus().unregisterService(_name);
    _owned = false;
}

void SingleInstance::Activate()
{
    if (_released) {
        // NOTE: refused, not ignored in silence: a start that got an answer
        // would end, leaving no monitor once this one has closed.
        if (calledFromDBus())
            sendErrorReply(QString::fromLatin1(SESSION_BUS_CLOSING_ERROR),
                           QStringLiteral("the running monitor is closing"));
        return;
    }
    if (on_activate)
        on_activate();
}

} // namespace swellguard
