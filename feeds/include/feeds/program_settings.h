// SPDX-License-Identifier: MIT
#pragma once
// The build settings of the program that includes this, from the compile
// definitions swellguard_add_program gives its own sources
// (cmake/SwellguardPrograms.cmake). Only a program's main includes it.
#include "feeds/build_settings.h"

#if !defined(SWELLGUARD_FEED_BASE_URL) || !defined(SWELLGUARD_CA_BUNDLE) ||                        \
    !defined(SWELLGUARD_AUTHOR)
#error "a program's build settings come from swellguard_add_program(... FEED_BASE_URL ...)"
#endif

namespace swellguard {

inline BuildSettings program_build_settings()
{
    BuildSettings settings;
    settings.feed_base_url = QStringLiteral(SWELLGUARD_FEED_BASE_URL);
    settings.ca_bundle = QStringLiteral(SWELLGUARD_CA_BUNDLE);
    settings.author = QStringLiteral(SWELLGUARD_AUTHOR);
    return settings;
}

} // namespace swellguard
