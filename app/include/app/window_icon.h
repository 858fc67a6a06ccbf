// SPDX-License-Identifier: MIT
#pragma once
// The window and tray icon made from the logo: the wide banner would be a
// thin sliver at tray sizes, so a wide logo gives its square wave mark, in
// copies sized for window managers and trays.
#include <QIcon>
#include <QImage>
#include <QString>

namespace swellguard {

// The window and tray icon made from the logo file: the image itself when it
// fits 256 pixels, else its square wave mark scaled from 128 down to 16
// pixels; an empty icon when the file is missing or not an image.
// Its pictures are made when first asked for (a tray icon that is never
// drawn costs nothing), from the work prepare_window_icon has begun.
QIcon window_icon_from(const QString &path);

// Begins making the icon of the logo at path on a thread of its own, so that
// the first frame does not wait for it. Call on the GUI thread, early, and
// only where the program goes on to show its window: the work is waited for
// when the program ends.
void prepare_window_icon(const QString &path);

// The square emblem of a wide logo: its left part, which holds the wave mark,
// padded to a square with the band's colour. A logo that is not wider than
// high is returned as it is.
QImage logo_emblem(const QImage &logo);

// The light strokes of a dark picture widened by `radius` pixels each way
// (in steps of half the radius), so that they stay visible when it is scaled
// down to a few pixels: each pixel lightened by those around it, as painting
// the picture over itself at each offset in the Lighten mode does.
QImage widened_strokes(const QImage &image, int radius);

} // namespace swellguard
