// SPDX-License-Identifier: MIT
#pragma once
// HealthStrip: the feeds' health under the pages, a line per center saying
// whether it is receiving, failing or stale, and the feed host where it is
// not the warning centers'. It learns of each poll from the poller's
// outcomes, redraws every 5 s as "how long ago" moves on, and says when
// the feeds go stale or recover. A line under them says when an alarm would
// not be heard.
#include "dashboard/feed_health.h"
#include "feeds/atom_poller.h"

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace swellguard {

class HealthAnnouncement;

// Milliseconds on the clock that goes on counting while the machine is
// suspended (CLOCK_BOOTTIME); never set back.
qint64 boot_clock_ms();

class HealthStrip : public QWidget {
    Q_OBJECT

public:
    // How often the lines are redrawn without a poll, and how often while
    // the strip is hidden (only the stale state matters then, for the tray
    // icon's badge); shown again, they are redrawn at once.
    static constexpr int REFRESH_MS = 5000;
    static constexpr int HIDDEN_REFRESH_MS = 60000;

    // One line for each of `keys`, in that order, and `feed_source` under
    // them where there is one (where the feeds are not the warning centers').
    explicit HealthStrip(const QStringList &keys,
                         const std::optional<QString> &feed_source = std::nullopt,
                         QWidget *parent = nullptr);

    // Per center, one entry per key.
    QMap<QString, FeedHealth> health;
    QMap<QString, QLabel *> health_labels;
    QLabel *feed_source_label = nullptr; // only where the feeds are not the warning centers'
    // Under the centers' lines: why an alarm would not be heard now; hidden
    // while it would be.
    QLabel *alarm_label = nullptr;
    // Milliseconds since the strip was made, time asleep included; tests
    // stand in a clock of their own.
    std::function<qint64()> health_clock;

    bool any_feed_stale() const;

    // Shows `line` on the alarm's line (amber where `fault`, plain
    // otherwise), or hides it where `line` is empty; a screen reader hears
    // each change.
    void show_alarm(const QString &line, bool fault);

public Q_SLOTS:
    // Counts one poll of `key`: a bulletin, or a failure and its reason.
    void note_poll(const QString &key, const swellguard::PollOutcome &outcome);
    // Redraws the lines; says stale_changed where the stale state changed.
    void refresh();

Q_SIGNALS:
    // Whether any center is stale, each time that changes.
    void stale_changed(bool stale);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool _stale = false;
    QTimer *_refresh_timer = nullptr;
    // Each line's notification for screen readers, by key, and the alarm
    // line's, made when it first has something to say.
    QMap<QString, HealthAnnouncement *> _announcements;
    HealthAnnouncement *_alarm_announcement = nullptr;
};

} // namespace swellguard
