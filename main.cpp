// SPDX-License-Identifier: MIT
// Swellguard: a desktop monitor for official tsunami bulletins.
#include "dashboard/app_paths.h"
#include "dashboard/monitor_window.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    swellguard::init_https_client(); // before any thread starts
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tremvale.Swellguard"));

    swellguard::MonitorWindow window;
    window.setWindowTitle(QStringLiteral("Swellguard"));
    const QString icon = swellguard::_resolve_icon();
    if (!icon.isEmpty())
        window.setWindowIcon(swellguard::window_icon_from(icon));
    window.resize(1000, 950);
    window.show();

    // Centre the frame on the primary screen's full geometry.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen.center());
    window.move(frame.topLeft());

    const int code = app.exec();
    window.stop_poller_for_exit();
    return code;
}
