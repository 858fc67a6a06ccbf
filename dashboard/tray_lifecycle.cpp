// SPDX-License-Identifier: MIT
// The tray icon and its menu, hiding to the tray when minimised, and what
// closing the window stops.
#include "dashboard/app_paths.h"
#include "dashboard/monitor_window.h"
#include "dashboard/window_icon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <QWindow>

namespace swellguard {

namespace {
// How long a window asked for a frame waits for it: Qt's Wayland plugin
// takes a window whose frame callback is 100 ms late for not exposed.
constexpr int UNSEEN_PROBE_MS = 300;
} // namespace

void MonitorWindow::_create_tray()
{
    tray = new QSystemTrayIcon(this);
    // Relative to the working directory, whatever _resolve_icon found.
    tray->setIcon(window_icon_from(LOGO_PATH));
    tray->setToolTip(QStringLiteral("Swellguard"));

    tray_menu = std::make_unique<QMenu>();
    QAction *show_action = tray_menu->addAction(QStringLiteral("Show Dashboard"));
    connect(show_action, &QAction::triggered, this, &MonitorWindow::_tray_show);
    QAction *exit_action = tray_menu->addAction(QStringLiteral("Exit"));
    connect(exit_action, &QAction::triggered, this, &MonitorWindow::_tray_exit);
    tray->setContextMenu(tray_menu.get());

    tray->show();
    connect(tray, &QSystemTrayIcon::activated, this, &MonitorWindow::_tray_clicked);
    // A tray host that starts later gets the same icon and menu.
    new TrayHostWatch(tray, tray_menu.get());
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
    if (isVisible() && !isActiveWindow() && !qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN") &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        update();
        QTimer::singleShot(UNSEEN_PROBE_MS, this, [this] {
            if (_closing || !isVisible() || isActiveWindow() ||
                (windowHandle() && windowHandle()->isExposed()))
                return;
            hide();
            show();
            raise();
            activateWindow();
        });
    }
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

bool MonitorWindow::_tray_can_bring_back() const
{
    // Asked at each minimise: a tray host may come or go while the program
    // runs.
    return tray && tray->isVisible() && !tray->icon().isNull() && tray_host_present();
}

void MonitorWindow::changeEvent(QEvent *event)
{
    // NOTE: hidden only where the tray icon can bring the window back; with
    // no tray host, or an icon with nothing to draw, a hidden window would be
    // lost for good, so it stays minimised like any other window.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && _tray_can_bring_back())
        QTimer::singleShot(0, this, &QWidget::hide);
    QWidget::changeEvent(event);
}

void MonitorWindow::closeEvent(QCloseEvent *event)
{
    // From here on a poll result that arrives late (a request in flight
    // during the wait below) is dropped: no alarm, box or log line after the
    // user closed the window.
    _closing = true;
    // Each step is guarded: a failure is ignored and a close is never refused.
    try {
        poller->stop();
        poller->wait(3000);
    } catch (...) {
    }
    try {
        _stop_alarm();
    } catch (...) {
    }
    event->accept();
}

} // namespace swellguard
