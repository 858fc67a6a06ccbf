// SPDX-License-Identifier: MIT
#include "feeds/build_settings.h"

namespace swellguard {

// Supplies the build's default feed address and author, and labels any feed base URL that differs
// from that default.
QString warning_centers_url()
{
    return QStringLiteral(SWELLGUARD_WARNING_CENTERS_URL);
}

QString default_author()
{
    return QStringLiteral(SWELLGUARD_DEFAULT_AUTHOR);
}

QString without_trailing_slashes(QString url)
{
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

std::optional<QString> drill_feed_marker(const QString &base_url)
{
    const QString base = without_trailing_slashes(base_url);
    // Only the argument loses its slashes, so the built-in URL matches only if defined without
    // one.
    if (base.compare(warning_centers_url(), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return QStringLiteral("drill feed: ") + base;
}

} // namespace swellguard
