// SPDX-License-Identifier: MIT
#include "desktop/single_instance.h"

#include "desktop/window_activation.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEvent>
#include <QTimer>

#include <algorithm>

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

const QString ACTIVATION_TOKEN_KEY = QStringLiteral("activation-token");
const QString STARTUP_ID_KEY = QStringLiteral("desktop-startup-id");

// A token as the launcher's protocol allows it (printable ASCII, no spaces),
// of a sane length; anything else from the bus is dropped.
bool plausible_token(const QString &token)
{
    return !token.isEmpty() && token.size() <= ACTIVATION_TOKEN_MAX_CHARS &&
           std::all_of(token.begin(), token.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// What keeps a value another start sent from serving as a token, or empty
// text where it serves. Only its length is told: the value itself may be
// anything, of any size.
QString token_fault(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QString)
        return QStringLiteral("not a string");
    const QString token = value.toString();
    if (token.size() > ACTIVATION_TOKEN_MAX_CHARS)
        return QStringLiteral("%1 characters long").arg(token.size());
    if (!plausible_token(token))
        return QStringLiteral("not printable ASCII without spaces");
    return {};
}

// The first PLATFORM_DATA_MAX_ENTRIES entries of a later start's platform
// data (a{sv}); the rest is never read.
QVariantMap bounded_platform_data(const QDBusArgument &data)
{
    QVariantMap read;
    data.beginMap();
    while (!data.atEnd() && read.size() < PLATFORM_DATA_MAX_ENTRIES) {
        QString key;
        QDBusVariant value;
        data.beginMapEntry();
        data >> key >> value;
        data.endMapEntry();
        read.insert(key, value.variant());
    }
    data.endMap(); // the entries not read are skipped, not read
    return read;
}

const QString BUS_INTERFACE = QString::fromLatin1(SESSION_BUS_NAME);

// What a later start calls over the bus: both forms of Activate, refused with
// SESSION_BUS_CLOSING_ERROR once the monitor is closing.
// NOTE: served as a virtual object, which Qt hands the message as it came:
// for a slot taking a QVariantMap Qt would read every entry of a map of any
// size on the GUI thread first. Here only the first entries are read.
class SessionBusObject : public QDBusVirtualObject {
public:
    explicit SessionBusObject(SingleInstance &instance)
        : QDBusVirtualObject(&instance), _instance(instance)
    {}
    ~SessionBusObject() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString path = QString::fromLatin1(SESSION_BUS_PATH);
        if (bus.isConnected() && bus.objectRegisteredAt(path) == this)
            bus.unregisterObject(path);
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"Activate\"/>"
                              "<method name=\"Activate\">"
                              "<arg name=\"platform_data\" type=\"a{sv}\" direction=\"in\"/>"
                              "<annotation name=\"org.qtproject.QtDBus.QtTypeName.In0\" "
                              "value=\"QVariantMap\"/>"
                              "</method></interface>")
            .arg(BUS_INTERFACE);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage || message.member() != u"Activate" ||
            (!message.interface().isEmpty() && message.interface() != BUS_INTERFACE))
            return false;
        const QString signature = message.signature();
        if (!signature.isEmpty() && signature != u"a{sv}") {
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("Activate takes nothing or a{sv}, not %1").arg(signature.left(64))));
            return true;
        }
        const bool answered = signature.isEmpty()
                                  ? _instance.activate()
                                  : _instance.activate(bounded_platform_data(
                                        message.arguments().value(0).value<QDBusArgument>()));
        // NOTE: refused, not ignored in silence: a start that got an answer
        // would end, leaving no monitor once this one has closed.
        connection.send(
            answered ? message.createReply()
                     : message.createErrorReply(QString::fromLatin1(SESSION_BUS_CLOSING_ERROR),
                                                QStringLiteral("the running monitor is closing")));
        return true;
    }

private:
    SingleInstance &_instance;
};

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

SingleInstance::SingleInstance() : _bus_object(new SessionBusObject(*this))
{
    _pending.setSingleShot(true);
    _pending.setTimerType(Qt::PreciseTimer); // never before the interval is up
    connect(&_pending, &QTimer::timeout, this, &SingleInstance::_bring_forward);
}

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
    if (!bus.isConnected()) {
        _bus_error = bus.lastError().message();
        if (_bus_error.isEmpty())
            _bus_error = tr("no session bus address");
        return false;
    }
    _name = session_bus_name(QProcessEnvironment::systemEnvironment());
    const QString path = QString::fromLatin1(SESSION_BUS_PATH);
    // Twice at most: a monitor that is closing refuses Activate, and has
    // given the name up by then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The object first, so that a start racing this one finds it
        // answering as soon as the name is ours.
        const bool serving =
            bus.registerVirtualObject(path, static_cast<SessionBusObject *>(_bus_object));
        if (!serving)
            qWarning("swellguard: cannot serve %s on the session bus (%s): a later start will "
                     "not bring this dashboard forward",
                     SESSION_BUS_PATH, qPrintable(bus.lastError().message()));
        if (bus.registerService(_name)) {
            _owned = true;
            return false;
        }
        if (serving)
            bus.unregisterObject(path);
        const auto activate = [&] {
            return QDBusMessage::createMethodCall(
                _name, path, QString::fromLatin1(SESSION_BUS_NAME), QStringLiteral("Activate"));
        };
        QDBusMessage reply = bus.call(activate() << platform_data, QDBus::Block, 5000);
        // A running monitor of an earlier version knows only the call
        // without platform data.
        if (reply.type() == QDBusMessage::ErrorMessage &&
            (reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod) ||
             reply.errorName() == QDBusError::errorString(QDBusError::InvalidArgs)))
            reply = bus.call(activate(), QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        // NOTE: the name's owner answers, but has nothing at the path: a
        // monitor that could not serve it. It is running all the same, and
        // a second monitor would give two boxes and two alarms for every
        // alert.
        if (reply.errorName() == QDBusError::errorString(QDBusError::UnknownObject)) {
            qWarning("swellguard: a monitor already runs in this session but cannot be "
                     "asked to show its dashboard");
            return true;
        }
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
    _pending.stop();
    _token.clear();
    if (_owned)
        QDBusConnection::sessionBus().unregisterService(_name);
    _owned = false;
}

bool SingleInstance::activate()
{
    if (_released)
        return false;
    // NOTE: every bring-forward is a request to the window manager, which
    // a flood of calls would keep busy for minutes. One at once, then one
    // for all the calls of the next interval, at its end: the last call
    // of a burst still finds the dashboard brought forward after it.
    if (_pending.isActive())
        return true;
    const qint64 since = _since_brought_forward.isValid() ? _since_brought_forward.elapsed()
                                                          : qint64(ACTIVATE_INTERVAL_MS);
    if (since >= ACTIVATE_INTERVAL_MS)
        _bring_forward();
    else
        _pending.start(int(ACTIVATE_INTERVAL_MS - since));
    return true;
}

bool SingleInstance::activate(const QVariantMap &platform_data)
{
    if (_released)
        return false;
    // On Wayland the compositor gives the focus to a window activated with
    // the token of a launch it has seen; Qt's Wayland plugin takes it from
    // the environment at the window's next activation, and clears it there.
    // GNOME's launchers hand theirs over as the startup id.
    const QString token = usable_token(platform_data);
    if (!token.isEmpty())
        _token = token; // the newest launch's, for the next bring-forward
    return activate();
}

QString SingleInstance::usable_token(const QVariantMap &platform_data)
{
    QString usable;
    QStringList faults;
    for (const QString &key : {ACTIVATION_TOKEN_KEY, STARTUP_ID_KEY}) {
        const auto value = platform_data.constFind(key);
        if (value == platform_data.constEnd())
            continue;
        if (value->metaType().id() == QMetaType::QString && value->toString().isEmpty())
            continue; // none given
        const QString fault = token_fault(*value);
        if (!fault.isEmpty())
            faults << key + QStringLiteral(" (") + fault + u')';
        else if (usable.isEmpty())
            usable = value->toString();
    }
    if (!faults.isEmpty())
        qWarning("Activate from another start: ignored its %s",
                 qPrintable(faults.join(QStringLiteral(" and "))));
    return usable;
}

void SingleInstance::_bring_forward()
{
    if (_released)
        return;
    _since_brought_forward.start();
    use_activation_token(_token);
    _token.clear();
    if (on_activate)
        on_activate();
}

} // namespace swellguard
