// SPDX-License-Identifier: MIT
// The tray icon and its menu, hiding to the tray when minimised, and coming
// back from it.
#include "app/app_paths.h"
#include "app/window_icon.h"
#include "dashboard/monitor_window.h"
#include "desktop/window_activation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QTimer>

namespace swellguard {

void MonitorWindow::_create_tray()
{
    tray = new QSystemTrayIcon(this);
    // Relative to the working directory, whatever _resolve_icon found.
    tray->setIcon(window_icon_from(LOGO_PATH));
    tray->setToolTip(tr("Swellguard"));

    tray_menu = std::make_unique<QMenu>();
    QAction *show_action = tray_menu->addAction(tr("Show Dashboard"));
    connect(show_action, &QAction::triggered, this, &MonitorWindow::_tray_show);
    QAction *exit_action = tray_menu->addAction(tr("Exit"));
    connect(exit_action, &QAction::triggered, this, &MonitorWindow::_tray_exit);
    tray->setContextMenu(tray_menu.get());

    tray->show();
    connect(tray, &QSystemTrayIcon::activated, this, &MonitorWindow::_tray_clicked);
    tray_controller = std::make_unique<TrayController>(tray, tray_menu.get());
}

void MonitorWindow::_tray_show()
{
    if (_closing)
        return; // a close is final: a shown window would cancel the quit
    // NOTE: a window hidden after minimising keeps its minimised state, and
    // show() alone would map it again iconified, out of the user's sight.
    // Clear that bit first, keeping a maximised state.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // NOTE: on Wayland the compositor minimises a window without telling
    // the program (Qt still sees it shown and not minimised), and a client
    // has no request that brings a minimised window back; a new mapping does.
    // But a window the compositor shows keeps its place (and its tiling) only
    // as the same window. What tells them apart: a window that is not on
    // screen gets no frame callbacks, and Qt's Wayland plugin then takes it
    // for not exposed. So a window that is not the active one is asked for a
    // frame, and mapped again only where that frame never came.
    // With a launcher's activation token to hand (a second start passed its
    // own) the activation below asks the compositor instead, which brings
    // the same window back; where it refuses, bring_forward maps it again.
    if (!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        map_again_if_unseen(
            this, [this] { return !_closing; },
            [this] {
                raise();
                activateWindow();
            });
    show();
    raise();
    activateWindow();
}

void MonitorWindow::_tray_exit()
{
    QCoreApplication::quit();
}

void MonitorWindow::_tray_clicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        _tray_show();
}

void MonitorWindow::changeEvent(QEvent *event)
{
    // NOTE: hidden only where the tray icon can bring the window back; with
    // no tray host, or an icon with nothing to draw, a hidden window would be
    // lost for good, so it stays minimised like any other window.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_controller &&
        tray_controller->can_bring_back())
        QTimer::singleShot(0, this, &QWidget::hide);
    QWidget::changeEvent(event);
}

} // namespace swellguard
