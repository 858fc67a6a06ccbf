// SPDX-License-Identifier: MIT
#pragma once
// The health of one center's feed as the poll results show it: receiving,
// failing, or stale (no current bulletin), told in words a duty officer reads
// at a glance. Times for "how long ago" come from a monotonic clock in
// milliseconds that counts time asleep, so neither a change of the system
// time nor a suspend can fake or hide staleness; the wall-clock times shown
// are taken when each result arrives.
#include "feeds/feed_error.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace swellguard {

struct FeedHealth {
    enum class State { Waiting, Receiving, Failing, Stale };

    // Stale after this many failed polls in a row, or when no bulletin has
    // arrived for STALE_AFTER_MS (since the last one, or since watching began).
    static constexpr int STALE_FAILURES = 3;
    static constexpr qint64 STALE_AFTER_MS = 15 * 60 * 1000;

    explicit FeedHealth(qint64 since_ms = 0) : watched_since_ms(since_ms) {}

    // A poll delivered a bulletin.
    void bulletin_received(qint64 now_ms, const QDateTime &now);
    // A poll failed; `reason` is what the log says of it, `kind` what sort of
    // failure it was, where known.
    void poll_failed(qint64 now_ms, const QDateTime &now, const QString &reason,
                     std::optional<FeedError::Kind> kind = std::nullopt);

    State state(qint64 now_ms) const;
    // The health line, for example "PTWC: receiving, last bulletin at
    // 2026-12-19 14:03:12 (2 min ago)".
    QString text(const QString &key, qint64 now_ms) const;
    // While polls fail, what the last failure means for the user (the health
    // line's tool tip), for example "TLS problem: ..."; empty otherwise.
    QString failure_hint() const;

    qint64 watched_since_ms;
    std::optional<qint64> last_bulletin_ms;
    QDateTime last_bulletin_at;
    int failures_in_row = 0;
    qint64 failing_since_ms = 0;
    QDateTime failing_since_at;
    QString reason;
    std::optional<FeedError::Kind> failure_kind;
};

// What a kind of failed poll means for whoever watches the feed, in one
// sentence: whose side it is on and whether alerts can arrive meanwhile.
QString describe_failure(FeedError::Kind kind);

// How the dashboard writes a wall-clock time: the log's time stamps and the
// health lines' last bulletin.
inline constexpr QStringView TIME_STAMP_FORMAT = u"yyyy-MM-dd HH:mm:ss";

// "under a minute", "14 min", "2 h 5 min", "3 d 4 h".
QString describe_duration(qint64 ms);

} // namespace swellguard
