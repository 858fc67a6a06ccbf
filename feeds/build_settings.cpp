// SPDX-License-Identifier: MIT
#include "feeds/build_settings.h"

namespace swellguard::build_settings {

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

} // namespace swellguard::build_settings
