// SPDX-License-Identifier: MIT
#pragma once
// Values fixed into the build (CMake cache variables SWELLGUARD_FEED_BASE_URL,
// SWELLGUARD_CA_BUNDLE and SWELLGUARD_AUTHOR). They are defined in one object
// file of their own, linked into each program, so that tests and drills can
// link the same libraries against a feed server on 127.0.0.1.
#include <QString>

#include <optional>

namespace swellguard::build_settings {

// Scheme, host and optional port of the warning centers' web server.
QString feed_base_url();
// CA bundle file that verifies the feed server; empty means the system's store.
QString ca_bundle();
// The name credited on the About page.
QString author();

// The warning centers' own web server, the feed base URL's default.
QString warning_centers_url();
// Where the feeds come from, for a feed base URL that is not the warning
// centers' own (a drill or test build): "drill feed: URL"; nothing for theirs.
std::optional<QString> drill_feed_marker(const QString &base_url = feed_base_url());

} // namespace swellguard::build_settings
