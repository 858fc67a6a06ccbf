// SPDX-License-Identifier: MIT
#include "desktop/modal_dialog.h"

#include "gtk-shell-modal-client-protocol.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QVariant>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace swellguard {

namespace {

// Versions up to this one are described in gtk-shell-modal.xml.
constexpr uint32_t GTK_SHELL_VERSION = 4;

wl_display *qt_display()
{
    if (!QGuiApplication::platformName().startsWith(u"wayland"))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"))
                  : nullptr;
}

wl_surface *surface_of(QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native && window->handle()
               ? static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window))
               : nullptr;
}

// An event queue of its own on Qt's connection, with the compositor's
// gtk_shell1 where it offers one. Qt never dispatches this queue, and this
// code dispatches no other; everything made on it is freed with it.
// NOTE: reading from Qt's connection on the GUI thread is safe beside Qt's
// reading thread: libwayland lets several threads read one connection,
// each dispatching its own queue.
class OwnQueue {
public:
    explicit OwnQueue(wl_display *display)
        : _display(display), _queue(wl_display_create_queue(display))
    {}
    ~OwnQueue()
    {
        if (_shell)
            gtk_shell1_destroy(_shell);
        if (_registry)
            wl_registry_destroy(_registry);
        wl_event_queue_destroy(_queue);
    }
    OwnQueue(const OwnQueue &) = delete;
    OwnQueue &operator=(const OwnQueue &) = delete;

    // A wrapper of `proxy` (Qt's object) whose requests make objects on
    // this queue; freed with wl_proxy_wrapper_destroy.
    template <typename Proxy> Proxy *wrap(Proxy *proxy)
    {
        auto *wrapper = static_cast<Proxy *>(wl_proxy_create_wrapper(proxy));
        if (wrapper)
            wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), _queue);
        return wrapper;
    }

    // The compositor's gtk_shell1, or null.
    gtk_shell1 *shell()
    {
        if (_registry)
            return _shell;
        wl_display *wrapper = wrap(_display);
        if (!wrapper)
            return nullptr;
        _registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        static const wl_registry_listener listener = {
            [](void *data, wl_registry *registry, uint32_t name, const char *interface,
               uint32_t version) {
                auto *self = static_cast<OwnQueue *>(data);
                if (std::strcmp(interface, gtk_shell1_interface.name) == 0 && !self->_shell)
                    self->_shell = static_cast<gtk_shell1 *>(
                        wl_registry_bind(registry, name, &gtk_shell1_interface,
                                         std::min(version, GTK_SHELL_VERSION)));
            },
            [](void *, wl_registry *, uint32_t) {
            }};
        wl_registry_add_listener(_registry, &listener, this);
        // The globals come before the answer to the round trip.
        if (wl_display_roundtrip_queue(_display, _queue) < 0)
            return nullptr;
        return _shell;
    }

    // Dispatches this queue until `done` or `wait_ms` have passed; false
    // where the time ran out or the connection failed.
    template <typename Done> bool dispatch_until(int wait_ms, Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            const qint64 left = wait_ms - clock.elapsed();
            if (left <= 0)
                return false;
            while (wl_display_prepare_read_queue(_display, _queue) != 0) {
                if (wl_display_dispatch_queue_pending(_display, _queue) < 0)
                    return false;
            }
            wl_display_flush(_display);
            pollfd fd{wl_display_get_fd(_display), POLLIN, 0};
            if (poll(&fd, 1, int(left)) <= 0) {
                wl_display_cancel_read(_display);
                continue; // the time is checked above
            }
            if (wl_display_read_events(_display) < 0 ||
                wl_display_dispatch_queue_pending(_display, _queue) < 0)
                return false;
        }
        return true;
    }

private:
    wl_display *_display;
    wl_event_queue *_queue;
    wl_registry *_registry = nullptr;
    gtk_shell1 *_shell = nullptr;
};

// Marks a surface as a modal dialog and lets go of it: the compositor keeps
// the window's type.
void mark_modal(wl_display *display, wl_surface *surface)
{
    OwnQueue queue(display);
    gtk_shell1 *shell = queue.shell();
    if (!shell)
        return;
    gtk_surface1 *dialog = gtk_shell1_get_gtk_surface(shell, surface);
    gtk_surface1_set_modal(dialog);
    if (gtk_surface1_get_version(dialog) >= GTK_SURFACE1_RELEASE_SINCE_VERSION)
        gtk_surface1_release(dialog);
    else
        gtk_surface1_destroy(dialog); // the compositor's object lives on with the surface
    wl_display_flush(display);
}

// The surface a window was last marked for, as a property of the window.
constexpr char MARKED_SURFACE[] = "swellguard_modal_dialog_surface";

// Marks its window when it is first exposed, then goes.
class MarkWhenExposed final : public QObject {
public:
    explicit MarkWhenExposed(QWindow *window) : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // NOTE: the compositor takes the mark only for a surface that has
        // its toplevel already, and places the window when its first frame
        // arrives: Qt makes the toplevel when the window is shown and draws
        // the first frame when it is exposed, after this filter.
        // A surface is marked once: the compositor takes a second
        // gtk_surface1 for it for a fault, and ends the connection.
        auto *window = static_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window->isExposed()) {
            wl_display *display = qt_display();
            wl_surface *surface = surface_of(window);
            const QVariant marked = window->property(MARKED_SURFACE);
            if (display && surface && marked.value<quintptr>() != quintptr(surface)) {
                mark_modal(display, surface);
                window->setProperty(MARKED_SURFACE, QVariant::fromValue(quintptr(surface)));
            }
            deleteLater();
            window->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool compositor_places_dialogs()
{
    static const bool places = [] {
        wl_display *display = qt_display();
        if (!display)
            return false;
        OwnQueue queue(display);
        return queue.shell() != nullptr;
    }();
    return places;
}

bool show_as_modal_dialog(QWindow *window)
{
    if (!compositor_places_dialogs())
        return false;
    new MarkWhenExposed(window);
    return true;
}

void map_again_on_its_own(QWindow *window)
{
    QPlatformWindow *platform = window->handle();
    if (!platform || !compositor_places_dialogs())
        return;
    window->setTransientParent(nullptr);
    // NOTE: the platform window alone: hiding the QWindow would hide the
    // widget, and a dialog hidden ends its exec. Qt's Wayland plugin makes
    // a new surface when it is shown again, to be marked anew.
    window->setProperty(MARKED_SURFACE, QVariant());
    new MarkWhenExposed(window);
    platform->setVisible(false);
    platform->setVisible(true);
}

bool compositor_shows(QWindow *window)
{
    wl_display *display = qt_display();
    if (!display)
        return true;
    wl_surface *surface = surface_of(window);
    if (!surface)
        return false;
    OwnQueue queue(display);
    wl_surface *wrapper = queue.wrap(surface);
    if (!wrapper)
        return false;
    // NOTE: a commit with nothing pending: Qt attaches, damages and
    // commits in one step on this thread, so no state of Qt's goes with it.
    bool shown = false;
    wl_callback *frame = wl_surface_frame(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_callback_listener listener = {[](void *data, wl_callback *, uint32_t) {
        *static_cast<bool *>(data) = true;
    }};
    wl_callback_add_listener(frame, &listener, &shown);
    wl_surface_commit(surface);
    queue.dispatch_until(SHOWN_PROBE_MS, [&] { return shown; });
    wl_callback_destroy(frame);
    return shown;
}

} // namespace swellguard
