// SPDX-License-Identifier: MIT
#pragma once
// The tray icon's warning badge: a red disc with a white "!" in the lower
// right corner, shown while a center's feed is stale.
#include <QIcon>

namespace swellguard {

// `icon` with the badge, at each of its sizes, drawn for screens of
// `device_pixel_ratio` device pixels per logical pixel.
QIcon with_stale_badge(const QIcon &icon, qreal device_pixel_ratio);

} // namespace swellguard
