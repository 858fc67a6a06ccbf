// SPDX-License-Identifier: MIT
#include "app/screen_fit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace swellguard {

QRect frame_inside(const QRect &frame, const QRect &available)
{
    if (available.isEmpty() || available.contains(frame))
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(),
                               available.left() + available.width() - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), available.top(),
                              available.top() + available.height() - fitted.height()));
    return fitted;
}

QMargins frame_margins_of(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

namespace {

QMargins frame_margins(const QWidget &window, const QMargins &assumed, const QRect &available)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    if (frame == inner) {
        // Not framed yet: the assumed frame counts only where the window
        // would not fit with it, so a window that fits keeps its place.
        const QSize with_frame = inner.marginsAdded(assumed).size();
        return available.size().expandedTo(with_frame) == available.size() ? QMargins() : assumed;
    }
    return frame_margins_of(window);
}

// Fits the window once; true when it had to be changed.
bool fit(QWidget &window, const QMargins &assumed)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect available = screen->availableGeometry();
    const QMargins margins = frame_margins(window, assumed, available);
    const QRect frame = window.geometry().marginsAdded(margins);
    const QRect fitted = frame_inside(frame, available);
    if (fitted == frame)
        return false;
    const QRect inner = fitted.marginsRemoved(margins);
    window.resize(inner.size());
    // NOTE: move() places the frame's top-left corner for a top-level window.
    window.move(fitted.topLeft());
    return true;
}

} // namespace

void keep_frame_on_screen(QWidget &window, const QMargins &assumed)
{
    // What the window looked like after each fit (and before the first):
    // geometries of the program's own making, which the window system may
    // still be confirming.
    struct Seen {
        QList<QRect> ours;
        QMargins frame;
    };
    auto seen = std::make_shared<Seen>();
    seen->ours << window.geometry();
    fit(window, assumed);
    seen->ours << window.geometry();
    seen->frame = frame_margins_of(window);
    // NOTE: Qt learns the frame from the window manager some time after the
    // window is mapped, with no event of its own; it is looked at again a
    // few times a second until then. Where the user puts the window is
    // theirs: once the window moves or changes size in a way that neither a
    // fit nor the frame's arrival explains (the user drags it, partly off
    // screen or onto another screen), it is left alone.
    auto *check = new QTimer(&window);
    QElapsedTimer since;
    since.start();
    QObject::connect(check, &QTimer::timeout, &window, [&window, assumed, check, since, seen] {
        const QMargins frame = frame_margins_of(window);
        const bool framed_before = !seen->frame.isNull();
        if (framed_before && frame == seen->frame && !seen->ours.contains(window.geometry())) {
            check->deleteLater();
            return;
        }
        if (fit(window, assumed) || frame != seen->frame)
            seen->ours << window.geometry();
        seen->frame = frame;
        if (since.elapsed() > 3000)
            check->deleteLater();
    });
    check->start(100);
}

} // namespace swellguard
