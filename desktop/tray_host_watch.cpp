// SPDX-License-Identifier: MIT
// The tray icon for a StatusNotifier tray host that starts after the program:
// the item (org.kde.StatusNotifierItem) and its menu (com.canonical.dbusmenu)
// served on the session bus, and their registration with each watcher that
// appears.
#include "desktop/tray_host_watch.h"

#include "status_notifier_adaptors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSystemTrayIcon>
#include <QTimer>

namespace swellguard {
namespace {

const QString WATCHER_SERVICE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");
const QString WATCHER_INTERFACE = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that has taken its name may not serve its object yet: the
// registration is asked again this often, this many times.
constexpr int REGISTER_RETRY_MS = 200;
constexpr int REGISTER_TRIES = 50;

} // namespace

TrayHostWatch::TrayHostWatch(QSystemTrayIcon *tray, QMenu *menu, QObject *parent)
    : QObject(parent), _tray(tray), _menu(menu)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    _watch = new QDBusServiceWatcher(WATCHER_SERVICE, bus,
                                     QDBusServiceWatcher::WatchForRegistration |
                                         QDBusServiceWatcher::WatchForUnregistration,
                                     this);
    connect(_watch, &QDBusServiceWatcher::serviceRegistered, this,
            &TrayHostWatch::_watcher_arrived);
    connect(_watch, &QDBusServiceWatcher::serviceUnregistered, this, &TrayHostWatch::_watcher_left);
    // A watcher without a host at start leaves Qt without a tray as surely as
    // no watcher at all; one that is there already is met like a new one.
    if (bus.interface() && bus.interface()->isServiceRegistered(WATCHER_SERVICE))
        QTimer::singleShot(0, this, &TrayHostWatch::_watcher_arrived);
    // NOTE: on X11 Qt embeds its own icon in an XEmbed tray that starts
    // later (Xfce's panel is such a tray and a StatusNotifier host at once);
    // the native interface says when one appears. Looked up by name: the
    // signal is private to the xcb plugin, and absent elsewhere.
    // The type is declared only in Qt's private headers; it is a QObject
    // and nothing else.
    if (auto *native = reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface())) {
        const int index = native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)");
        if (index >= 0)
            connect(native, native->metaObject()->method(index), this,
                    metaObject()->method(metaObject()->indexOfSlot("_x11_tray_changed()")));
    }
}

TrayHostWatch::~TrayHostWatch()
{
    _set_host_present(false);
    if (!_service.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(STATUS_NOTIFIER_ITEM_PATH);
        bus.unregisterObject(STATUS_NOTIFIER_MENU_PATH);
        bus.unregisterService(_service);
    }
}

void TrayHostWatch::_watcher_arrived()
{
    // NOTE: where Qt's tray serves the desktop (its D-Bus item, which
    // registers again with a new watcher itself, or an X11 tray), a second
    // icon would only confuse.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        _x11_tray_changed();
        return;
    }
    if (_service.isEmpty() && !_export())
        return;
    _register_with_watcher(REGISTER_TRIES);
}

void TrayHostWatch::_watcher_left()
{
    _registered = false;
    _set_host_present(false);
}

void TrayHostWatch::_x11_tray_changed()
{
    // One icon in the tray: where Qt's own icon is embedded now, the one
    // served here goes (a watcher drops an item whose name leaves the bus).
    if (_service.isEmpty() || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    _registered = false;
    ++_registration; // a retry still pending is void
    _set_host_present(false);
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                   QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(_ask_host_present()));
    bus.disconnect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                   QStringLiteral("StatusNotifierHostUnregistered"), this,
                   SLOT(_ask_host_present()));
    bus.unregisterService(_service);
    bus.unregisterObject(STATUS_NOTIFIER_ITEM_PATH);
    bus.unregisterObject(STATUS_NOTIFIER_MENU_PATH);
    qDeleteAll(_exported);
    _exported.clear();
    _service.clear();
}

bool TrayHostWatch::_export()
{
    if (!_tray)
        return false;
    tray_dbus::register_dbus_types();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *item = new QObject(this);
    new StatusNotifierItemAdaptor(item, _tray);
    auto *menu = new DBusCallContext(this);
    new DBusMenuAdaptor(menu, _menu);
    // The name Qt's own tray takes: "org.kde.StatusNotifierItem-PID-N".
    const QString service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!bus.registerObject(STATUS_NOTIFIER_ITEM_PATH, item, QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(STATUS_NOTIFIER_MENU_PATH, menu, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(service)) {
        bus.unregisterObject(STATUS_NOTIFIER_ITEM_PATH);
        bus.unregisterObject(STATUS_NOTIFIER_MENU_PATH);
        delete item;
        delete menu;
        return false;
    }
    _service = service;
    _exported = {item, menu};
    bus.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(_ask_host_present()));
    bus.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(_ask_host_present()));
    return true;
}

void TrayHostWatch::_register_with_watcher(int tries_left)
{
    if (tries_left == REGISTER_TRIES) {
        ++_registration; // a new watcher: earlier retries are void
        _registered = false;
    }
    const int registration = _registration;
    QDBusMessage call =
        QDBusMessage::createMethodCall(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << _service;
    auto *pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, registration, tries_left](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                if (registration != _registration || _service.isEmpty())
                    return;
                if (!done->isError()) {
                    _registered = true;
                    _ask_host_present();
                } else if (tries_left > 1) {
                    QTimer::singleShot(REGISTER_RETRY_MS, this, [this, registration, tries_left] {
                        if (registration == _registration && !_service.isEmpty())
                            _register_with_watcher(tries_left - 1);
                    });
                }
            });
}

void TrayHostWatch::_ask_host_present()
{
    // NOTE: a host that registers shows only the items the watcher holds:
    // until the watcher took this one, no host shows its icon.
    if (!_registered) {
        _set_host_present(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        WATCHER_SERVICE, WATCHER_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << WATCHER_INTERFACE << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(
        pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
            done->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *done;
            _set_host_present(_registered && !reply.isError() && reply.value().variant().toBool());
        });
}

void TrayHostWatch::_set_host_present(bool present)
{
    if (present == _host_present)
        return;
    _host_present = present;
}

void TrayHostWatch::announce_icon()
{
    if (_service.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(STATUS_NOTIFIER_ITEM_PATH,
                                                     QStringLiteral("org.kde.StatusNotifierItem"),
                                                     QStringLiteral("NewIcon"));
    QDBusConnection::sessionBus().send(signal);
}

bool TrayHostWatch::tray_present() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() || shows_icon();
}

} // namespace swellguard
