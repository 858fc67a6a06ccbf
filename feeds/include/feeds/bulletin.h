// SPDX-License-Identifier: MIT
#pragma once
// Bulletin: what one warning center's feed document says, as the dashboard
// needs it. A plain value; it crosses from the poller's thread to the window
// by copy inside queued signals.
#include <QMetaType>
#include <QString>
#include <optional>

namespace swellguard {

struct Bulletin {
    QString identifier; // never empty: identifies the product
    QString title;
    QString updated; // compared as an opaque string, never parsed as a date
    QString full;    // the plain-text rendering shown on the pages

    friend bool operator==(const Bulletin &, const Bulletin &) = default;
};

// "A Bulletin or nothing": a feed without usable identifier, or a failed fetch.
using MaybeBulletin = std::optional<Bulletin>;

// Registers Bulletin and MaybeBulletin for queued signal delivery. Idempotent.
void register_bulletin_metatypes();

} // namespace swellguard

Q_DECLARE_METATYPE(swellguard::Bulletin)
Q_DECLARE_METATYPE(swellguard::MaybeBulletin)
