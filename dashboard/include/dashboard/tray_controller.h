// SPDX-License-Identifier: MIT
#pragma once
// What the window's tray icon does beyond Qt's: the warning badge while a
// center's feed is stale, the icon served for a tray host that starts after
// the program, and whether the icon can bring a hidden window back.
#include <QIcon>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace swellguard {

class TrayHostWatch;

class TrayController {
public:
    // For the shown `tray` with its `menu`; its icon now is the one the
    // badge is drawn on.
    TrayController(QSystemTrayIcon *tray, QMenu *menu);
    ~TrayController();
    TrayController(const TrayController &) = delete;
    TrayController &operator=(const TrayController &) = delete;

    // The icon with the badge while `stale`, the plain icon after; a late
    // tray host is told of the change.
    void show_stale(bool stale);

    // Whether a hidden window could be brought back by the icon now: the
    // icon is shown, has a picture, and a tray host shows it. Asked at each
    // minimise: a tray host may come or go while the program runs.
    bool can_bring_back() const;

    // Whether the desktop offers a tray now (Qt's own, or a tray host that
    // started after the program); tests of the offscreen platform, which has
    // none, stand in their own answer.
    std::function<bool()> host_present;

private:
    QPointer<QSystemTrayIcon> _tray;
    QIcon _logo;
    // Serves the icon to a tray host that starts later.
    std::unique_ptr<TrayHostWatch> _watch;
};

} // namespace swellguard
