// SPDX-License-Identifier: MIT
// The tray icon for a StatusNotifier tray host that starts after the program:
// the item (org.kde.StatusNotifierItem) and its menu (com.canonical.dbusmenu)
// served on the session bus, and their registration with each watcher that
// appears.
#include "dashboard/tray_host_watch.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMetaMethod>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtEndian>

namespace swellguard {
namespace {

// Serves a second tray icon on the session bus when Qt has found no tray but a watcher's bus name
// is there or turns up later. TrayHostWatch then exports two plain objects carrying the adaptors,
// takes a service name, registers it with retries and asks whether a host is present. A non-empty
// _service means the export stands, _registered that the watcher accepted it, and _registration
// lets late replies and timers see that they are outdated. The result ends in one counter, which
// desktop_tray_present() reads beside Qt's own answer. Clicks run the other way: the adaptors
// queue them onto the QSystemTrayIcon and the menu's actions, so the program's usual handlers
// serve both icons.
const QString WATCHER_SERVICE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");
const QString WATCHER_INTERFACE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ITEM_PATH = QStringLiteral("/StatusNotifierItem");
const QString MENU_PATH = QStringLiteral("/MenuBar");
// A watcher that has taken its name may not serve its object yet: the
// registration is asked again this often, this many times.
constexpr int REGISTER_RETRY_MS = 200;
// Fifty tries have 49 pauses of 200 ms between them, so a silent watcher is given up after about
// 9.8 s plus the time its replies take. The full count also marks a first try in
// _register_with_watcher().
constexpr int REGISTER_TRIES = 50;

// Shared by all instances and changed only in _set_host_present(), by one for each change of an
// instance's state. It has no lock, so it must stay on one thread.
int g_icons_shown = 0; // instances whose icon a host shows now

} // namespace

// What the two interfaces carry, as D-Bus structures.
namespace tray_dbus {

// One image of the icon: width, height, ARGB32 pixels in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes, row after row without gaps: 1024 bytes for 16 x 16.
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// Travels as (sa(iiay)ss). The order comes from the streaming operators, not from this
// declaration, so a new field must be added to both of them.
struct SniToolTip {
    QString icon_name;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// A menu entry with its entries below it (the layout of GetLayout).
struct MenuLayoutItem {
    // 0 is the root; an entry of the menu has its position counted from 1.
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// Travels as (isvu), one element of what EventGroup() receives.
struct MenuEvent {
    int id = 0;
    QString event_id;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

} // namespace tray_dbus
} // namespace swellguard

// These stand outside the namespaces because the macro specialises a Qt template, and before the
// code that puts the types into a QVariant. The lists of these types need no line of their own.
Q_DECLARE_METATYPE(swellguard::tray_dbus::SniPixmap)
Q_DECLARE_METATYPE(swellguard::tray_dbus::SniToolTip)
Q_DECLARE_METATYPE(swellguard::tray_dbus::MenuLayoutItem)
Q_DECLARE_METATYPE(swellguard::tray_dbus::MenuItemProperties)
Q_DECLARE_METATYPE(swellguard::tray_dbus::MenuEvent)

namespace swellguard {
namespace tray_dbus {

// The order of the fields here is the wire format, and the reading operator must follow it
// exactly. Qt also runs the writing operator on a default value to work out the type's D-Bus
// signature, so it has to write every field even when the value is empty.
QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap)
{
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip)
{
    arg.beginStructure();
    arg << tip.icon_name << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.icon_name >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayoutItem &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    // Each child is wrapped in a variant, because a D-Bus signature cannot describe a structure
    // that contains itself; the whole is (ia{sv}av). The array is opened even without children, or
    // the signature of a leaf would differ from that of the root.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayoutItem &child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayoutItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // The variant holds the child still undecoded; the cast runs this same operator on it, so
        // deeper levels are read by recursion. Children are appended, so the target should start
        // empty.
        item.children.append(qdbus_cast<MenuLayoutItem>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.event_id << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.event_id >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

} // namespace tray_dbus

namespace {

using namespace tray_dbus;

void register_dbus_types()
{
    // The static runs the lambda on the first call alone, so an export made again later costs
    // nothing here.
    static const bool registered = [] {
        // An element type comes before its list and before the structures that hold it, since
        // their signatures are built from its own.
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<MenuLayoutItem>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEvents>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Renders the icon once for each side length, as raw pixels a host can draw without access to the
// program's files. A null icon gives an empty list, and a size that yields no image is left out.
SniPixmaps pixmaps_of(const QIcon &icon)
{
    SniPixmaps result;
    if (icon.isNull())
        return result;
    // Hosts pick the size that fits their panel.
    for (int side : {16, 22, 32, 48, 64}) {
        // An icon may return a smaller picture than asked for, so the width and height sent are
        // taken from the image. An icon with small pictures alone can thus appear several times at
        // the same size.
        QImage image =
            icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap pixmap{image.width(), image.height(), QByteArray()};
        // The cast widens the product before it can overflow an int; a 22 x 22 image needs 1936
        // bytes.
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            // The swap makes the byte order independent of the processor: the pixel 0x80FF0000
            // leaves as the bytes 80 FF 00 00, alpha first.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        result.append(pixmap);
    }
    return result;
}

// org.kde.StatusNotifierItem on the item's object: what the host shows, and
// the clicks it passes on, as the tray icon's activation reasons.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ window_id)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(QList<swellguard::tray_dbus::SniPixmap> IconPixmap READ icon_pixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(QList<swellguard::tray_dbus::SniPixmap> OverlayIconPixmap READ no_pixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(QList<swellguard::tray_dbus::SniPixmap> AttentionIconPixmap READ no_pixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(swellguard::tray_dbus::SniToolTip ToolTip READ tool_tip)
    Q_PROPERTY(bool ItemIsMenu READ item_is_menu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The adaptor belongs to the exported object, not to the tray icon, so the two may end in
    // either order. The guarded pointer turns null with the tray, after which the title and the
    // pixmaps read as empty and clicks do nothing.
    StatusNotifierItemAdaptor(QObject *object, QSystemTrayIcon *tray)
        : QDBusAbstractAdaptor(object), _tray(tray)
    {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return _tray ? _tray->toolTip() : QString(); }
    QString status() const { return QStringLiteral("Active"); }
    int window_id() const { return 0; }
    // Answers for the icon names and the theme path: with no name to look up, a host is left with
    // the pixels of IconPixmap.
    QString empty() const { return QString(); }
    // Rendered anew on each read, so a host that reads again after NewIcon gets the tray's present
    // icon.
    SniPixmaps icon_pixmap() const { return _tray ? pixmaps_of(_tray->icon()) : SniPixmaps(); }
    SniPixmaps no_pixmaps() const { return {}; }
    SniToolTip tool_tip() const { return {QString(), {}, title(), QString()}; }
    // Tells the host that the item is more than a menu, so a plain click should arrive as
    // Activate.
    bool item_is_menu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(MENU_PATH); }

public Q_SLOTS:
    // The screen position the host passes is ignored in these slots, as QSystemTrayIcon::activated
    // carries a reason and no position.
    void Activate(int, int) { _activate(QSystemTrayIcon::Trigger); }
    void SecondaryActivate(int, int) { _activate(QSystemTrayIcon::MiddleClick); }
    void ContextMenu(int, int) { _activate(QSystemTrayIcon::Context); }
    void Scroll(int, const QString &) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    // NOTE: after the reply: a click may end the program or open a box.
    void _activate(QSystemTrayIcon::ActivationReason reason)
    {
        // The tray is also the timer's context: if it is destroyed before the event loop comes
        // round, the queued click is dropped with it.
        if (QSystemTrayIcon *tray = _tray.data())
            QTimer::singleShot(0, tray, [tray, reason] { Q_EMIT tray->activated(reason); });
    }

    QPointer<QSystemTrayIcon> _tray;
};

// com.canonical.dbusmenu on the menu's object: the tray menu's actions as
// entries 1, 2, ... under the root entry 0.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ text_direction)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ icon_theme_path)

public:
    DBusMenuAdaptor(QObject *object, QMenu *menu) : QDBusAbstractAdaptor(object), _menu(menu) {}

    uint version() const { return 3; }
    QString text_direction() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList icon_theme_path() const { return {}; }

public Q_SLOTS:
    // On the bus the revision is the first result and the layout, a non-const reference, the
    // second. The menu has a single level, so depth 0 gives the bare root and any other depth, -1
    // included, gives all entries. With two actions, parent 0 returns children 1 and 2, and parent
    // 2 returns the second action without children. An unknown id comes back with no properties.
    uint GetLayout(int parent_id, int recursion_depth, const QStringList &property_names,
                   swellguard::tray_dbus::MenuLayoutItem &layout)
    {
        Q_UNUSED(property_names);
        layout.id = parent_id;
        if (parent_id == 0) {
            layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (recursion_depth != 0) {
                const QList<QAction *> actions = _actions();
                for (int i = 0; i < actions.size(); ++i)
                    layout.children.append({i + 1, _properties(actions[i]), {}});
            }
        } else if (QAction *action = _action(parent_id)) {
            layout.properties = _properties(action);
        }
        return _revision;
    }

    QList<swellguard::tray_dbus::MenuItemProperties>
    GetGroupProperties(const QList<int> &ids, const QStringList &property_names)
    {
        Q_UNUSED(property_names);
        MenuItemPropertiesList result;
        for (int id : ids) {
            // Ids without an action, the root's 0 among them, are skipped, so the result can be
            // shorter than the request.
            if (QAction *action = _action(id))
                result.append({id, _properties(action)});
        }
        return result;
    }

    QDBusVariant GetProperty(int id, const QString &name)
    {
        QAction *action = _action(id);
        return QDBusVariant(action ? _properties(action).value(name) : QVariant(QString()));
    }

    void Event(int id, const QString &event_id, const QDBusVariant &data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        if (event_id != QLatin1String("clicked"))
            return;
        // NOTE: after the reply, as for a click on the icon: "Exit" ends the
        // program.
        if (QAction *action = _action(id))
            QTimer::singleShot(0, action, &QAction::trigger);
    }

    QList<int> EventGroup(const QList<swellguard::tray_dbus::MenuEvent> &events)
    {
        QList<int> unknown;
        // Known entries go through Event() one by one, and the rest are reported back: with two
        // actions, events for 1, 2 and 7 return a list holding 7.
        for (const MenuEvent &event : events) {
            if (_action(event.id))
                Event(event.id, event.event_id, event.data, event.timestamp);
            else
                unknown.append(event.id);
        }
        return unknown;
    }

    bool AboutToShow(int id)
    {
        Q_UNUSED(id);
        // The layout is read from the QMenu on each request, so nothing has to be brought up to
        // date before the menu opens.
        return false;
    }

    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &id_errors)
    {
        // The root counts as known here though it has no action. The empty result says that no
        // entry needs an update, while unknown ids go out through id_errors.
        for (int id : ids) {
            if (id != 0 && !_action(id))
                id_errors.append(id);
        }
        return {};
    }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    QList<QAction *> _actions() const { return _menu ? _menu->actions() : QList<QAction *>(); }

    // Turns a bus id into the action at that position: with two actions, 1 and 2 are found while 0
    // and 3 give null. Ids are positions at the time of the call, so inserting or removing an
    // action changes what the later ids mean.
    QAction *_action(int id) const
    {
        const QList<QAction *> actions = _actions();
        return id >= 1 && id <= actions.size() ? actions[id - 1] : nullptr;
    }

    static QVariantMap _properties(const QAction *action)
    {
        QVariantMap properties;
        if (action->isSeparator()) {
            properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            // dbusmenu marks a mnemonic with "_" where Qt uses "&".
            QString label = action->text();
            // The underscores of the text are doubled first: "&Save_as" becomes "&Save__as" and
            // then "_Save__as". The other way round, the mnemonic's own underscore would be
            // doubled too and shown as a plain character.
            label.replace(QLatin1Char('_'), QLatin1String("__"))
                .replace(QLatin1Char('&'), QLatin1Char('_'));
            properties.insert(QStringLiteral("label"), label);
        }
        properties.insert(QStringLiteral("enabled"), action->isEnabled());
        properties.insert(QStringLiteral("visible"), action->isVisible());
        return properties;
    }

    QPointer<QMenu> _menu;
    uint _revision = 1;
};

} // namespace

// The tray icon is the parent, so this object ends with it. Without a session bus the constructor
// leaves early, _service stays empty and the object does nothing further.
TrayHostWatch::TrayHostWatch(QSystemTrayIcon *tray, QMenu *menu)
    : QObject(tray), _tray(tray), _menu(menu)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    _watch = new QDBusServiceWatcher(WATCHER_SERVICE, bus,
                                     QDBusServiceWatcher::WatchForRegistration |
                                         QDBusServiceWatcher::WatchForUnregistration,
                                     this);
    // Connected before the check for a watcher already present, so one that starts in between is
    // not missed. Being told twice does no harm: the second registration voids the first.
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
        // The index is -1 on platforms without this signal. With no declaration to name at compile
        // time, signal and slot are joined as meta-methods; the slot takes no argument, so the
        // screen is dropped.
        const int index = native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)");
        if (index >= 0)
            connect(native, native->metaObject()->method(index), this,
                    metaObject()->method(metaObject()->indexOfSlot("_x11_tray_changed()")));
    }
}

TrayHostWatch::~TrayHostWatch()
{
    // Takes this instance's share out of the counter, which outlives it. The paths are then
    // released while the exported objects still exist, as they are children deleted later by
    // QObject.
    _set_host_present(false);
    if (!_service.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(ITEM_PATH);
        bus.unregisterObject(MENU_PATH);
        bus.unregisterService(_service);
    }
}

bool TrayHostWatch::shows_icon()
{
    return g_icons_shown > 0;
}

void TrayHostWatch::_watcher_arrived()
{
    // NOTE: where Qt's tray serves the desktop (its D-Bus item, which
    // registers again with a new watcher itself, or an X11 tray), a second
    // icon would only confuse.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Takes down an icon served here earlier; without one it returns at once.
        _x11_tray_changed();
        return;
    }
    // An export outlives its watcher, so a second watcher needs a registration alone. If the
    // export fails, the next arrival tries it again.
    if (_service.isEmpty() && !_export())
        return;
    _register_with_watcher(REGISTER_TRIES);
}

void TrayHostWatch::_watcher_left()
{
    // The service name and the objects stay on the bus for the next watcher. A host query still
    // under way finds this flag cleared and cannot count the icon as shown.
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
    // Undoes the two connections of _export(), with the same arguments, because a later export
    // makes them again.
    bus.disconnect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                   QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(_ask_host_present()));
    bus.disconnect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                   QStringLiteral("StatusNotifierHostUnregistered"), this,
                   SLOT(_ask_host_present()));
    bus.unregisterService(_service);
    bus.unregisterObject(ITEM_PATH);
    bus.unregisterObject(MENU_PATH);
    // Deleting the two objects deletes their adaptors as well.
    qDeleteAll(_exported);
    _exported.clear();
    // Cleared last, since the name was needed above to release it. Empty again, it lets
    // _watcher_arrived() make a fresh export should Qt's tray go away.
    _service.clear();
}

// Exports all or nothing: on success both objects and the name are on the bus, and on failure
// nothing is kept and _service stays empty.
bool TrayHostWatch::_export()
{
    if (!_tray)
        return false;
    register_dbus_types();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *item = new QObject(this);
    // The pointer need not be kept: the adaptor is a child of the object, which is where
    // ExportAdaptors finds it and what deletes it.
    new StatusNotifierItemAdaptor(item, _tray);
    auto *menu = new QObject(this);
    new DBusMenuAdaptor(menu, _menu);
    // The name Qt's own tray takes: "org.kde.StatusNotifierItem-PID-N".
    const QString service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // The objects come before the name, so whoever sees the name appear can already read the item
    // and its menu. The first step that fails ends the chain, and both paths are then released
    // whichever of them was taken.
    if (!bus.registerObject(ITEM_PATH, item, QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(MENU_PATH, menu, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(service)) {
        bus.unregisterObject(ITEM_PATH);
        bus.unregisterObject(MENU_PATH);
        delete item;
        delete menu;
        return false;
    }
    // Set only after every step has succeeded, as the other methods take a non-empty name for a
    // complete export. For process 4321 it is "org.kde.StatusNotifierItem-4321-1".
    _service = service;
    _exported = {item, menu};
    // A host coming and a host leaving lead to the same question: the watcher may have several
    // hosts, so one leaving does not mean that none is left.
    bus.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(_ask_host_present()));
    bus.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(_ask_host_present()));
    return true;
}

void TrayHostWatch::_register_with_watcher(int tries_left)
{
    // The full count means a fresh start, while retries pass a smaller one and keep their number.
    // If attempt 3 is waiting when a new watcher arrives, the number becomes 4, and the reply or
    // timer that still carries 3 stops at its check.
    if (tries_left == REGISTER_TRIES) {
        ++_registration; // a new watcher: earlier retries are void
        _registered = false;
    }
    const int registration = _registration;
    QDBusMessage call =
        QDBusMessage::createMethodCall(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    // The bare name is enough, because the item sits at the standard path /StatusNotifierItem.
    call << _service;
    auto *pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, registration, tries_left](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                // Checked before the result is used: the export may have been taken down, or a
                // newer attempt begun, while the call was under way.
                if (registration != _registration || _service.isEmpty())
                    return;
                if (!done->isError()) {
                    _registered = true;
                    _ask_host_present();
                } else if (tries_left > 1) {
                    // The number is checked again when the timer fires, as either can also happen
                    // during the pause. Once tries_left is 1, an error ends the attempts until a
                    // watcher next arrives.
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
    // Asked without blocking, so a slow watcher cannot freeze the window.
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
            // _registered is read again because the watcher may have left since the question was
            // sent. An error counts as no host.
            _set_host_present(_registered && !reply.isError() && reply.value().variant().toBool());
        });
}

void TrayHostWatch::_set_host_present(bool present)
{
    // Keeps the counter balanced: two reports of true add 1 once, and a false with nothing shown,
    // as in the destructor, takes nothing away.
    if (present == _host_present)
        return;
    _host_present = present;
    g_icons_shown += present ? 1 : -1;
}

// To be called after the tray's icon has changed. The signal carries no picture; it prompts hosts
// to read IconPixmap again. Without an export there is nobody to tell.
void TrayHostWatch::announce_icon()
{
    if (_service.isEmpty())
        return;
    // Built by hand, so the path and the interface name have to match those under which the item
    // is exported.
    QDBusMessage signal = QDBusMessage::createSignal(
        ITEM_PATH, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewIcon"));
    QDBusConnection::sessionBus().send(signal);
}

bool desktop_tray_present()
{
    // Either icon will do: Qt's own, or one served here that a host is known to show. A
    // registration without a host does not count.
    return QSystemTrayIcon::isSystemTrayAvailable() || TrayHostWatch::shows_icon();
}

} // namespace swellguard

#include "tray_host_watch.moc"
