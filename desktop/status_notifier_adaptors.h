// SPDX-License-Identifier: MIT
#pragma once
// The tray icon served on the session bus by the program itself: the item
// (org.kde.StatusNotifierItem), whose clicks are the tray icon's activation
// reasons, and its menu (com.canonical.dbusmenu), whose entries are the tray
// menu's actions.
#include "desktop/tray_host_watch.h"
#include "status_notifier_types.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace swellguard {

// Two adaptors answer a tray host's D-Bus calls straight from the live QSystemTrayIcon and QMenu,
// computing each answer at the time of the call. A host reads the item's properties, takes the
// menu's path from one of them, then asks the second adaptor for the layout and sends the user's
// choices back to it. Clicks and choices travel through zero-delay timers, so the call is answered
// before their effects run. Neither adaptor owns its tray icon or menu; once that is deleted, its
// content is reported as empty.
inline const QString STATUS_NOTIFIER_ITEM_PATH = QStringLiteral("/StatusNotifierItem");
// The item's Menu property hands this path to the host, so the menu object must be registered
// under this same constant.
inline const QString STATUS_NOTIFIER_MENU_PATH = QStringLiteral("/MenuBar");

// The icon's pictures at the sizes hosts pick from.
tray_dbus::SniPixmaps pixmaps_of(const QIcon &icon);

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
    // The adaptor becomes a child of object and dies with it; tray is only watched.
    StatusNotifierItemAdaptor(QObject *object, QSystemTrayIcon *tray)
        : QDBusAbstractAdaptor(object), _tray(tray)
    {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    // The tooltip doubles as the title, and tool_tip() reuses it; both turn empty once the tray
    // icon is gone.
    QString title() const { return _tray ? _tray->toolTip() : QString(); }
    QString status() const { return QStringLiteral("Active"); }
    int window_id() const { return 0; }
    // Shared by the properties that name an icon, a theme path or a movie: with no name given,
    // IconPixmap is what carries the picture.
    QString empty() const { return QString(); }
    tray_dbus::SniPixmaps icon_pixmap() const
    {
        // Drawn again at each read, so a host that reads the property after a NewIcon signal gets
        // the current icon.
        return _tray ? pixmaps_of(_tray->icon()) : tray_dbus::SniPixmaps();
    }
    tray_dbus::SniPixmaps no_pixmaps() const { return {}; }
    // The order is icon name, pictures, title, text: the tray's tooltip goes in as the title and
    // the text stays empty.
    tray_dbus::SniToolTip tool_tip() const { return {QString(), {}, title(), QString()}; }
    // False tells the host that the item handles Activate itself and is more than a holder for its
    // menu.
    bool item_is_menu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(STATUS_NOTIFIER_MENU_PATH); }

public Q_SLOTS:
    // The two ints are the click's screen position; they are dropped because
    // QSystemTrayIcon::activated carries a reason alone.
    void Activate(int, int) { _activate(QSystemTrayIcon::Trigger); }
    void SecondaryActivate(int, int) { _activate(QSystemTrayIcon::MiddleClick); }
    void ContextMenu(int, int) { _activate(QSystemTrayIcon::Context); }
    // Does nothing, but the slot has to exist for a host's Scroll call to get a normal reply
    // instead of an unknown-method error.
    void Scroll(int, const QString &) {}

Q_SIGNALS:
    void NewTitle();
    // TrayHostWatch::announce_icon sends this signal as a hand-built message, so its name and
    // interface must stay the same in both places.
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    // NOTE: after the reply: a click may end the program or open a box.
    void _activate(QSystemTrayIcon::ActivationReason reason)
    {
        // The tray is also the timer's context object: if it is deleted before the timer fires,
        // the lambda never runs, which is what makes capturing the raw pointer sound.
        if (QSystemTrayIcon *tray = _tray.data())
            QTimer::singleShot(0, tray, [tray, reason] { Q_EMIT tray->activated(reason); });
    }

    QPointer<QSystemTrayIcon> _tray;
};

// An object whose adaptors answer calls from the bus: Qt gives the context
// of an adaptor's call to the object the adaptor is on.
class DBusCallContext : public QObject, public QDBusContext {
    Q_OBJECT

public:
    explicit DBusCallContext(QObject *parent) : QObject(parent) {}
};

// com.canonical.dbusmenu on the menu's object: the tray menu's actions as
// entries 1, 2, ... under the root entry 0. Every call is answered: a
// property or entry the menu does not have, and a group call naming more
// than MENU_GROUP_MAX_IDS entries, with an error.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ text_direction)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ icon_theme_path)

public:
    DBusMenuAdaptor(DBusCallContext *object, QMenu *menu)
        : QDBusAbstractAdaptor(object), _context(*object), _menu(menu)
    {}

    uint version() const { return 3; }
    QString text_direction() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList icon_theme_path() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parent_id, int recursion_depth, const QStringList &property_names,
                   swellguard::tray_dbus::MenuLayoutItem &layout)
    {
        Q_UNUSED(property_names);
        layout.id = parent_id;
        if (parent_id == 0) {
            layout.properties = _root_properties();
            if (recursion_depth != 0) {
                const QList<QAction *> actions = _actions();
                for (int i = 0; i < actions.size(); ++i)
                    layout.children.append({i + 1, _properties(actions[i]), {}});
            }
        } else if (QAction *action = _action(parent_id)) {
            layout.properties = _properties(action);
        }
        return LAYOUT_REVISION;
    }

    QList<swellguard::tray_dbus::MenuItemProperties>
    GetGroupProperties(const QList<int> &ids, const QStringList &property_names)
    {
        Q_UNUSED(property_names);
        tray_dbus::MenuItemPropertiesList result;
        if (_refuse_group(ids.size()))
            return result;
        for (int id : ids) {
            if (QAction *action = _action(id))
                result.append({id, _properties(action)});
        }
        return result;
    }

    QDBusVariant GetProperty(int id, const QString &name)
    {
        QVariantMap properties;
        if (id == 0)
            properties = _root_properties();
        else if (QAction *action = _action(id))
            properties = _properties(action);
        else
            return _refuse(QStringLiteral("the menu has no entry %1").arg(id));
        // NOTE: an invalid value cannot be sent at all; without this the
        // caller would wait for an answer that never comes.
        const auto value = properties.constFind(name);
        if (value == properties.constEnd())
            return _refuse(QStringLiteral("entry %1 has no property \"%2\"")
                               .arg(id)
                               .arg(name.left(MAX_NAME_IN_ERROR)));
        return QDBusVariant(*value);
    }

    void Event(int id, const QString &event_id, const QDBusVariant &data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        // Hosts also report events such as opening or hovering, which need no action here.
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
        if (_refuse_group(events.size()))
            return unknown;
        for (const tray_dbus::MenuEvent &event : events) {
            if (_action(event.id))
                Event(event.id, event.event_id, event.data, event.timestamp);
            else
                unknown.append(event.id);
        }
        return unknown;
    }

    bool AboutToShow(int id)
    {
        // False means the host may show the layout it already has without fetching it again.
        Q_UNUSED(id);
        return false;
    }

    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &id_errors)
    {
        if (_refuse_group(ids.size()))
            return {};
        for (int id : ids) {
            if (id != 0 && !_action(id))
                id_errors.append(id);
        }
        return {};
    }

Q_SIGNALS:
    void ItemActivationRequested(int id, uint timestamp);

private:
    // The longest piece of a caller's property name repeated in an error.
    static constexpr qsizetype MAX_NAME_IN_ERROR = 64;
    // The layout's one revision: the items are the menu's actions, read at
    // each call, and their layout never changes.
    static constexpr uint LAYOUT_REVISION = 1;

    QDBusVariant _refuse(const QString &why)
    {
        if (_context.calledFromDBus())
            _context.sendErrorReply(QDBusError::InvalidArgs, why);
        return QDBusVariant(QString());
    }

    bool _refuse_group(qsizetype count)
    {
        if (count <= MENU_GROUP_MAX_IDS)
            return false;
        _refuse(QStringLiteral("%1 entries named; the menu answers for at most %2 at once")
                    .arg(count)
                    .arg(MENU_GROUP_MAX_IDS));
        return true;
    }

    static QVariantMap _root_properties()
    {
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    }

    // A deleted menu gives an empty list, which in turn makes every id unknown to _action.
    QList<QAction *> _actions() const { return _menu ? _menu->actions() : QList<QAction *>(); }

    // An id is a position in the list at the moment of the call, so inserting or removing an
    // action renumbers those after it. Hidden actions keep their number, as visibility is sent as
    // a property.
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
            // Underscores are doubled first; in the other order the mnemonic's new "_" would be
            // doubled too. "&Save_as" becomes "&Save__as", then "_Save__as".
            label.replace(QLatin1Char('_'), QLatin1String("__"))
                .replace(QLatin1Char('&'), QLatin1Char('_'));
            properties.insert(QStringLiteral("label"), label);
        }
        properties.insert(QStringLiteral("enabled"), action->isEnabled());
        properties.insert(QStringLiteral("visible"), action->isVisible());
        return properties;
    }

    DBusCallContext &_context;
    QPointer<QMenu> _menu;
};

} // namespace swellguard
