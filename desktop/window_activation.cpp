// SPDX-License-Identifier: MIT
#include "desktop/window_activation.h"

#if defined(SWELLGUARD_WAYLAND_ATTENTION)
#include "wayland_attention.h"
#endif

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace swellguard {

namespace {

// Whether the application runs on Qt's Wayland plugin ("wayland",
// "wayland-egl" and the like).
bool on_wayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

} // namespace

void map_again_if_unseen(QWidget *window, const std::function<bool()> &still_wanted,
                         const std::function<void()> &mapped_again)
{
    // NOTE: a window that is not on screen gets no frame callbacks, and
    // Qt's Wayland plugin then takes it for not exposed; one on screen keeps
    // its place (and its tiling) only as the same window.
    if (!window->isVisible() || window->isActiveWindow() || !on_wayland())
        return;
    window->update();
    QTimer::singleShot(
        UNSEEN_PROBE_MS, window, [target = QPointer<QWidget>(window), still_wanted, mapped_again] {
            if (!target || !still_wanted() || target->isActiveWindow() || !target->isVisible() ||
                (target->windowHandle() && target->windowHandle()->isExposed()))
                return;
            target->hide();
            target->show();
            mapped_again();
        });
}

void use_activation_token(const QString &token)
{
    if (!token.isEmpty() && on_wayland())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void ask_for_attention(QWidget *window)
{
    QApplication::alert(window);
#if defined(SWELLGUARD_WAYLAND_ATTENTION)
    // NOTE: Qt 6.4's Wayland plugin has no alert, and asks to activate a
    // window only with a token; a token no input event stands behind is
    // one the compositor answers by marking the window as demanding
    // attention.
    if (!on_wayland() || !window->windowHandle())
        return;
    const QString token = wayland_attention_token();
    if (token.isEmpty())
        return;
    use_activation_token(token);
    window->windowHandle()->requestActivate();
#endif
}

void bring_forward(QWidget *window, const std::function<void()> &show)
{
    show();
    // NOTE: asking is all a program can do; whether the window gets the
    // focus is the compositor's decision, made a moment later.
    QTimer::singleShot(1000, window, [target = QPointer<QWidget>(window)] {
        if (!target || target->isActiveWindow())
            return;
        // Only a window the compositor does not show is mapped again; one
        // on screen asks for attention.
        map_again_if_unseen(
            target, [] { return true; }, [target] { ask_for_attention(target); }); // the new window
        ask_for_attention(target);
    });
}

} // namespace swellguard
