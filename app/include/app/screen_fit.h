// SPDX-License-Identifier: MIT
#pragma once
// Keeping the window's frame (title bar, buttons, borders) on a screen that is
// smaller than the window, in pixels or at a large scale factor.
#include <QMargins>
#include <QRect>

class QWidget;

namespace swellguard {

// The frame moved, and shrunk where it must be, to lie inside `available`;
// a frame already inside is returned unchanged.
QRect frame_inside(const QRect &frame, const QRect &available);

// The frame around the top-level `window` as the window manager has made
// it; none yet (or none at all) while Qt knows no frame.
QMargins frame_margins_of(const QWidget &window);

// Places the shown top-level `window` so that its frame lies inside the
// primary screen's available area, shrinking it where it does not fit; a
// frame that fits is left exactly where it is. Until the window manager has
// framed the window its frame is taken to be `assumed` wider than the
// window, and the check is made again, with the real frame, during the first
// seconds.
void keep_frame_on_screen(QWidget &window, const QMargins &assumed = QMargins(8, 40, 8, 8));

} // namespace swellguard
