// SPDX-License-Identifier: MIT
#include "dashboard/screen_fit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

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
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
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
    fit(window, assumed);
    // NOTE: Qt learns the frame from the window manager some time after the
    // window is mapped, with no event of its own; it is looked at again a
    // few times a second until then. Where the user puts the window later
    // is theirs.
    auto *check = new QTimer(&window);
    QElapsedTimer since;
    since.start();
    QObject::connect(check, &QTimer::timeout, &window, [&window, assumed, check, since] {
        fit(window, assumed);
        if (since.elapsed() > 3000)
            check->deleteLater();
    });
    check->start(100);
}

} // namespace swellguard
