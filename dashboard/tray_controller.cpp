// SPDX-License-Identifier: MIT
#include "dashboard/tray_controller.h"

#include "dashboard/tray_badge.h"
#include "desktop/tray_host_watch.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace swellguard {

TrayController::TrayController(QSystemTrayIcon *tray, QMenu *menu)
    : _tray(tray), _logo(tray->icon()),
      // A tray host that starts later gets the same icon and menu.
      _watch(std::make_unique<TrayHostWatch>(tray, menu, nullptr))
{
    host_present = [watch = _watch.get()] {
        return watch->tray_present();
    };
}

TrayController::~TrayController() = default;

void TrayController::show_stale(bool stale)
{
    // A dashboard hidden in the tray still says a feed is stale.
    if (_tray && !_logo.isNull())
        _tray->setIcon(stale ? with_stale_badge(_logo, qApp->devicePixelRatio()) : _logo);
    // A late tray host learns of the badge from the watch, after the change.
    _watch->announce_icon();
}

bool TrayController::can_bring_back() const
{
    return _tray && _tray->isVisible() && !_tray->icon().isNull() && host_present();
}

} // namespace swellguard
