// SPDX-License-Identifier: MIT
// Change tracking: every poll result is classified against the last identity
// seen for its feed; new products and revisions raise the product alert.
#include "dashboard/alert_presenter.h"
#include "dashboard/monitor_window.h"

#include "app/memory_release.h"

#include <QTimer>

namespace swellguard {

namespace {

// A bulletin's text, in characters, that real ones never come near.
constexpr qsizetype LARGE_BULLETIN_CHARS = 256 * 1024;

} // namespace

void MonitorWindow::handle_feed_update(const QString &key, const MaybeBulletin &bulletin)
{
    if (_closing)
        return; // arrived after the window was closed
    if (!bulletin)
        return; // the poller has logged why; the pages keep the last good bulletin

    // A very large bulletin replaced: what its reading, its copies and its
    // pages held is freed by the time the new one is shown.
    const auto held = latest.constFind(key);
    if (held != latest.cend() && held->has_value()) {
        const Bulletin &replaced = **held;
        if (replaced.full.size() + replaced.identifier.size() > LARGE_BULLETIN_CHARS &&
            (replaced.full != bulletin->full || replaced.identifier != bulletin->identifier))
            release_freed_memory_soon();
    }
    latest[key] = *bulletin;
    const std::optional<QString> old_id = last_ids.value(key);
    const std::optional<QString> old_updated = last_updated.value(key);

    if (!old_id) {
        last_ids[key] = bulletin->identifier;
        last_updated[key] = bulletin->updated;
        log(tr("%1 -> initial %2").arg(key, bulletin->identifier));
    } else if (bulletin->identifier != *old_id) {
        log(tr("%1 -> NEW PRODUCT %2 -> %3").arg(key, *old_id, bulletin->identifier));
        last_ids[key] = bulletin->identifier;
        last_updated[key] = bulletin->updated;
        trigger_atom_alert(key, *bulletin);
    } else if (bulletin->updated != old_updated.value_or(QString())) {
        log(tr("%1 -> REVISION %2 -> %3")
                .arg(key, old_updated.value_or(QString()), bulletin->updated));
        last_updated[key] = bulletin->updated;
        trigger_atom_alert(key, *bulletin);
    } else {
        log(tr("%1 -> no change").arg(key));
    }
    _refresh_visible_tab();
}

void MonitorWindow::trigger_atom_alert(const QString &key, const Bulletin &bulletin)
{
    if (sound_enabled)
        _alarm_began();
    play_alert_sound();
    // With the alarm to repeat, it plays again and again while the box (or
    // any other) is open, and stops when the last one is acknowledged.
    // (asked once the box is open, in its own event loop)
    QTimer::singleShot(0, this, &MonitorWindow::_watch_repeat);
    alert_presenter->present(key, bulletin);
    _alert_box_closed();
}

} // namespace swellguard
