// SPDX-License-Identifier: MIT
#pragma once
// BuildSettings: what a program is built against (CMake's
// SWELLGUARD_FEED_BASE_URL, SWELLGUARD_CA_BUNDLE and SWELLGUARD_AUTHOR for
// the installed program), handed by its main to the window as one value, so
// that tests and drills use the same code against a feed server on 127.0.0.1.
#include "feeds/atom_poller.h"

#include <QString>

#include <optional>

namespace swellguard {

// The warning centers' own web server, the feed base URL's default.
QString warning_centers_url();
// The About page's credit where a build names no other.
QString default_author();

// `url` without the slashes it ends with.
QString without_trailing_slashes(QString url);

// Where the feeds come from, for a feed base URL that is not the warning
// centers' own (a drill or test build): "drill feed: URL"; nothing for theirs.
std::optional<QString> drill_feed_marker(const QString &base_url);

struct BuildSettings {
    // Scheme, host and optional port of the warning centers' web server.
    QString feed_base_url = warning_centers_url();
    // CA bundle file that verifies the feed server; empty means the system's store.
    QString ca_bundle;
    // The name credited on the About page.
    QString author = default_author();

    // The two warning centers' feeds under feed_base_url.
    FeedTable feeds() const { return warning_center_feeds(feed_base_url); }
    // The program's requests, verified with ca_bundle.
    FetchOptions fetch_options() const { return build_fetch_options(ca_bundle); }
    std::optional<QString> feed_source_marker() const { return drill_feed_marker(feed_base_url); }
};

} // namespace swellguard
