// SPDX-License-Identifier: MIT
#pragma once
// The D-Bus structures of the tray icon's two interfaces, the item
// (org.kde.StatusNotifierItem) and its menu (com.canonical.dbusmenu), with
// their marshalling.
#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace swellguard {

// What the two interfaces carry, as D-Bus structures.
namespace tray_dbus {

// One image of the icon: width, height, ARGB32 pixels in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
    QString icon_name;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// A menu entry with its entries below it (the layout of GetLayout).
struct MenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

struct MenuEvent {
    int id = 0;
    QString event_id;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

} // namespace tray_dbus

namespace tray_dbus {

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuEvent &event);

// Makes the structures known to Qt's D-Bus, once per process.
void register_dbus_types();

} // namespace tray_dbus
} // namespace swellguard

Q_DECLARE_METATYPE(swellguard::tray_dbus::SniPixmap)
Q_DECLARE_METATYPE(swellguard::tray_dbus::SniToolTip)
Q_DECLARE_METATYPE(swellguard::tray_dbus::MenuLayoutItem)
Q_DECLARE_METATYPE(swellguard::tray_dbus::MenuItemProperties)
Q_DECLARE_METATYPE(swellguard::tray_dbus::MenuEvent)
