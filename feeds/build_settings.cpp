// SPDX-License-Identifier: MIT
#include "feeds/build_settings.h"

namespace swellguard::build_settings {

// Exposes the build's macro settings as strings, and derives from a feed base URL the label that
// marks it as a drill feed.
QString feed_base_url()
{
    return QStringLiteral(SWELLGUARD_FEED_BASE_URL);
}
QString ca_bundle()
{
    return QStringLiteral(SWELLGUARD_CA_BUNDLE);
}
QString author()
{
    return QStringLiteral(SWELLGUARD_AUTHOR);
}

QString warning_centers_url()
{
    return QStringLiteral(SWELLGUARD_WARNING_CENTERS_URL);
}

std::optional<QString> drill_feed_marker(const QString &base_url)
{
    QString base = base_url;
    while (base.endsWith(u'/'))
        base.chop(1);
    // Letter case and the argument's trailing slashes make no difference; a match yields no
    // marker.
    if (base.compare(warning_centers_url(), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return QStringLiteral("drill feed: ") + base;
}

} // namespace swellguard::build_settings
