// SPDX-License-Identifier: MIT
#pragma once
// TrayHostWatch: the tray icon for a StatusNotifier tray host that starts
// after the program. Qt decides once per process, when the first tray icon is
// made, whether the desktop has such a tray; a host that comes later never
// gets Qt's icon. This watches the bus for the StatusNotifier watcher and,
// where Qt's own tray does not serve the desktop, puts the same icon, tool tip
// and menu on the bus itself: a click on it is the tray icon's Trigger, its
// menu entries are the tray menu's actions.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QDBusServiceWatcher;
class QMenu;

namespace swellguard {

// The most entries a group call of the menu on the bus may name. The menu
// has two; a call naming more is answered with an error at once.
inline constexpr qsizetype MENU_GROUP_MAX_IDS = 1000;

class TrayHostWatch : public QObject {
    Q_OBJECT

public:
    // Serves `tray` and `menu` on the session bus when a watcher appears (or
    // is there already) and Qt's tray does not; a child of `parent`, or of
    // `tray` where none is given.
    TrayHostWatch(QSystemTrayIcon *tray, QMenu *menu, QObject *parent);
    TrayHostWatch(QSystemTrayIcon *tray, QMenu *menu) : TrayHostWatch(tray, menu, tray) {}
    ~TrayHostWatch() override;

    // Whether some tray host shows the icon served here now.
    bool shows_icon() const { return _host_present; }
    // Whether the desktop offers a tray that shows the program's icon now:
    // Qt's own answer, or a late host showing the icon served here.
    bool tray_present() const;

    // The bus name the icon is served under ("" while it is not).
    QString service_name() const { return _service; }

public Q_SLOTS:
    // Tells the host that the tray icon's picture changed (the health
    // badge); connected to what changes it.
    void announce_icon();

private Q_SLOTS:
    // Called by the watcher's signals, which QtDBus connects by name.
    void _ask_host_present();
    // Called by the xcb platform's signal for an XEmbed tray that came or
    // went, connected by name.
    void _x11_tray_changed();

private:
    void _watcher_arrived();
    void _watcher_left();
    bool _export();
    void _register_with_watcher(int tries_left);
    void _set_host_present(bool present);

    QPointer<QSystemTrayIcon> _tray;
    QPointer<QMenu> _menu;
    QDBusServiceWatcher *_watch = nullptr;
    QList<QObject *> _exported; // the item's and the menu's objects
    QString _service;
    int _registration = 0;    // counts registrations: a stale reply is dropped
    bool _registered = false; // the watcher holds the item
    bool _host_present = false;
};

} // namespace swellguard
