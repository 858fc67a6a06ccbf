// SPDX-License-Identifier: MIT
#pragma once
// Reading the logo out of what is on screen: its crest is the one orange of
// the pictures the program shows.
#include <QColor>
#include <QImage>

namespace swellguard::test {

// Pixels of the orange of the logo's crest.
inline int orange_pixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 130;
        }
    return count;
}

} // namespace swellguard::test
