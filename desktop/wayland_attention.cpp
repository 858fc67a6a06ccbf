// SPDX-License-Identifier: MIT
#include "wayland_attention.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstring>
#include <memory>
#include <poll.h>
#include <wayland-client.h>

namespace swellguard {

namespace {

struct Session {
    xdg_activation_v1 *activation = nullptr;
    QString token;
    bool done = false;
};

void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *session = static_cast<Session *>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && !session->activation)
        session->activation = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void on_global_remove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {on_global, on_global_remove};

void on_token_done(void *data, xdg_activation_token_v1 *, const char *token)
{
    auto *session = static_cast<Session *>(data);
    session->token = QString::fromUtf8(token);
    session->done = true;
}

const xdg_activation_token_v1_listener TOKEN_LISTENER = {on_token_done};

// Dispatches the connection's events until `finished` or the deadline;
// false where the deadline came first or the connection failed.
template <typename Finished>
bool dispatch_until(wl_display *display, const QElapsedTimer &clock, Finished finished)
{
    while (!finished()) {
        const qint64 left = ATTENTION_TOKEN_WAIT_MS - clock.elapsed();
        if (left <= 0)
            return false;
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return false;
        }
        if (wl_display_flush(display) < 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&fd, 1, int(left)) <= 0) {
            wl_display_cancel_read(display);
            continue; // the deadline is checked above
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return false;
    }
    return true;
}

// A token's connection, and the token's object, while the token may be
// used: kept, as a compositor may forget the tokens of a client that has
// gone.
struct HeldToken {
    std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display{nullptr,
                                                                          &wl_display_disconnect};
    wl_registry *registry = nullptr;
    wl_callback *sync = nullptr;
    xdg_activation_token_v1 *request = nullptr;
    Session session;

    ~HeldToken()
    {
        if (!display)
            return;
        if (request)
            xdg_activation_token_v1_destroy(request);
        if (session.activation)
            xdg_activation_v1_destroy(session.activation);
        if (sync)
            wl_callback_destroy(sync);
        if (registry)
            wl_registry_destroy(registry);
        wl_display_flush(display.get());
    }
};

std::unique_ptr<HeldToken> &held_token()
{
    static std::unique_ptr<HeldToken> held;
    return held;
}

} // namespace

QString wayland_attention_token()
{
    // NOTE: a connection of its own: Qt's is not reachable through Qt's
    // public interfaces, and the token needs none of its objects (it names
    // no surface and no input event). Kept open for a while (HeldToken).
    held_token().reset();
    auto held = std::make_unique<HeldToken>();
    held->display.reset(wl_display_connect(nullptr));
    if (!held->display)
        return {};
    wl_display *display = held->display.get();
    QElapsedTimer clock;
    clock.start();
    held->registry = wl_display_get_registry(display);
    wl_registry_add_listener(held->registry, &REGISTRY_LISTENER, &held->session);
    // The globals arrive before the answer to a sync sent after the
    // registry was asked for.
    bool synced = false;
    held->sync = wl_display_sync(display);
    static const wl_callback_listener SYNC_LISTENER = {[](void *data, wl_callback *, uint32_t) {
        *static_cast<bool *>(data) = true;
    }};
    wl_callback_add_listener(held->sync, &SYNC_LISTENER, &synced);
    if (!dispatch_until(display, clock, [&] { return synced; }) || !held->session.activation)
        return {};
    held->request = xdg_activation_v1_get_activation_token(held->session.activation);
    xdg_activation_token_v1_add_listener(held->request, &TOKEN_LISTENER, &held->session);
    xdg_activation_token_v1_commit(held->request);
    if (!dispatch_until(display, clock, [&] { return held->session.done; }))
        return {};
    const QString token = held->session.token;
    held_token() = std::move(held);
    QTimer::singleShot(ATTENTION_TOKEN_KEPT_MS, qApp, [] { held_token().reset(); });
    return token;
}

} // namespace swellguard
