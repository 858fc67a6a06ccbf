// SPDX-License-Identifier: MIT
// Swellguard: a desktop monitor for official tsunami bulletins.
#include "app/app_paths.h"
#include "app/command_line.h"
#include "app/display_opening.h"
#include "app/screen_fit.h"
#include "app/window_icon.h"
#include "dashboard/monitor_window.h"
#include "desktop/service_notify.h"
#include "desktop/single_instance.h"
#include "desktop/window_activation.h"
#include "feeds/program_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Where the window goes when it is first shown: its frame centred on the
// primary screen's full geometry, kept inside the available area.
void place_window(QWidget &window)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen.center());
    window.move(frame.topLeft());
    // On a screen too small for it (or scaled up), the frame is kept inside
    // the screen's available area, title bar on screen.
    swellguard::keep_frame_on_screen(window);
}

// A dashboard started hidden in the tray is placed as it is first shown:
// centred before it is mapped, its frame kept on screen once it is.
class PlaceWhenFirstShown : public QObject {
public:
    explicit PlaceWhenFirstShown(QWidget &window) : QObject(&window), _window(window)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen.center());
        window.move(frame.topLeft());
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &_window && event->type() == QEvent::Show) {
            _window.removeEventFilter(this);
            QTimer::singleShot(0, &_window,
                               [&window = _window] { swellguard::keep_frame_on_screen(window); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &_window;
};

// A dashboard started hidden where no tray can bring it back is minimised
// once it is on screen.
// NOTE: a window shown minimised from the start is mapped in normal state on
// X11 (Qt asks the window manager to iconify it before it is mapped, which
// window managers ignore); asked once the window is exposed, they do.
class MinimiseWhenExposed : public QObject {
public:
    explicit MinimiseWhenExposed(QWidget &window) : QObject(&window), _window(window)
    {
        window.show();
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && _window.windowHandle() == watched &&
            _window.windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, &_window, [&window = _window] {
                window.setWindowState(window.windowState() | Qt::WindowMinimized);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &_window;
};

int run_monitor(int argc, char *argv[], const swellguard::StartOptions &options)
{
    // What the launcher gave this start to raise a window, read before Qt
    // takes it from the environment.
    const QVariantMap launch = swellguard::SingleInstance::launch_platform_data();
    // NOTE: on GNOME and Xfce Qt's GTK platform theme, where installed,
    // starts GTK in the process, and GTK's own accessibility bridge then
    // registers the program a second time with assistive technology, as an
    // application with no windows, beside Qt's. The whole program is Qt's
    // to describe; the setting is for GTK's start only.
    const bool gtk_bridge_was_set = qEnvironmentVariableIsSet("NO_AT_BRIDGE");
    if (!gtk_bridge_was_set)
        qputenv("NO_AT_BRIDGE", "1");
    std::optional<swellguard::DisplayOpening> opening(std::in_place);
    QApplication app(argc, argv);
    opening.reset();
    if (!gtk_bridge_was_set)
        qunsetenv("NO_AT_BRIDGE");
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tremvale.Swellguard"));

    // An installed copy runs in its application folder, wherever it was
    // started from, as its desktop entry starts it: the logo is found
    // relative to the working directory.
    const swellguard::AppForm form = swellguard::current_app_form();
    if (form.packaged)
        QDir::setCurrent(form.data_dir);

    // A service manager that started the program (a user service) hears
    // from it; without one this does nothing.
    swellguard::ServiceNotify service;

    // A monitor already running in this desktop session shows its dashboard
    // instead: two would give two boxes and two alarms for every alert.
    swellguard::SingleInstance instance;
    if (instance.hand_over_to_running(launch)) {
        service.handed_over();
        return 0;
    }

    // The icon, for the tray and the window, made while the window is.
    const QString icon = swellguard::_resolve_icon();
    swellguard::prepare_window_icon(swellguard::LOGO_PATH);
    if (!icon.isEmpty())
        swellguard::prepare_window_icon(icon);

    // The feeds it watches and what it says of itself, as the program is built.
    swellguard::MonitorWindow window(swellguard::program_build_settings());
    // The program's own options tick the Settings page's choices at start.
    window.repeat_alarm_box->setChecked(options.repeat_alarm);
    window.override_mute_box->setChecked(options.override_mute);
    // Whether an alarm could be heard, from the sound server's side.
    window.start_output_watch();
    if (const QString error = instance.session_bus_error(); !error.isEmpty())
        window.log(QCoreApplication::translate("main", "No session bus: desktop notifications "
                                                       "and the single-instance check are off (%1)")
                       .arg(error));
    instance.on_activate = [&window] {
        swellguard::bring_forward(&window, [&window] { window._tray_show(); });
    };
    instance.release_on_close(window); // a close is final
    service.stopping_on_close(window);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &service,
                     &swellguard::ServiceNotify::stopping);
    window.setWindowTitle(QCoreApplication::translate("main", "Swellguard"));
    if (!icon.isEmpty())
        window.setWindowIcon(swellguard::window_icon_from(icon));
    window.resize(1000, 950);
    // --hidden: in the tray where its icon can bring the dashboard back, as
    // after a minimise; elsewhere minimised, in the task bar and Alt+Tab.
    const bool in_tray =
        options.hidden && window.tray_controller && window.tray_controller->can_bring_back();
    if (in_tray) {
        new PlaceWhenFirstShown(window);
    } else {
        if (options.hidden)
            new MinimiseWhenExposed(window);
        else
            window.show();
        place_window(window);
    }
    service.ready_when([&window] { return window.poller && window.poller->isRunning(); });

    const int code = app.exec();
    service.stopping();
    instance.release(); // a start during the teardown runs its own monitor
    window.stop_poller_for_exit();
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    // --help, --version and unknown options end here, with no window.
    if (const auto status = swellguard::exit_status_for_command_line(argc, argv))
        return *status;
    const swellguard::StartOptions options =
        swellguard::start_options_from_command_line(argc, argv);
    swellguard::init_https_client(); // before any thread starts
    const int code = run_monitor(argc, argv, options);
    // NOTE: the window, its poller and the application are gone by now.
    // What is left are the libraries' own objects for the life of the
    // process. Their teardown at exit is not safe: Qt 6.4's sound server
    // connection (the media player's) is torn down without holding its
    // event thread's lock and now and then aborts the process (libpulse:
    // "Assertion 'm->io_events_please_scan == 0' failed"). (A segmentation
    // fault once seen at a normal return after a session on GNOME's Wayland
    // compositor was most likely the output watch's fault at close, answers
    // of the sound server's written into the freed watch, mended since.)
    // Nothing of them needs tearing down, so the process ends here, with
    // the loop's status.
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check(); // what the exit would have checked
#endif
    std::quick_exit(code);
}
