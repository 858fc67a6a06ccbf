// SPDX-License-Identifier: MIT
#include "dashboard/health_strip.h"

#include "feeds/build_settings.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <time.h>

namespace swellguard {

namespace {

QString style_for(FeedHealth::State state)
{
    switch (state) {
    case FeedHealth::State::Stale:
        return QStringLiteral("QLabel { background: #b3261e; color: white; font-weight: bold;"
                              " padding: 2px 6px; }");
    case FeedHealth::State::Failing:
        return QStringLiteral("QLabel { background: #ffe08a; color: black; padding: 2px 6px; }");
    case FeedHealth::State::Waiting:
    case FeedHealth::State::Receiving:
        break;
    }
    return QStringLiteral("QLabel { padding: 2px 6px; }");
}

} // namespace

qint64 boot_clock_ms()
{
    // NOTE: QElapsedTimer reads CLOCK_MONOTONIC, which stops while the
    // machine sleeps: after a night in suspend a feed would seem to have
    // delivered minutes ago, and the time bound on staleness would fire late.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

HealthStrip::HealthStrip(const QStringList &keys, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("health_strip"));
    health_clock = [since = boot_clock_ms()] {
        return boot_clock_ms() - since;
    };
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    for (const QString &key : keys) {
        health.insert(key, FeedHealth(0));
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText); // reasons come from the network
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lines->addWidget(label);
        health_labels.insert(key, label);
    }
    if (const auto marker = build_settings::drill_feed_marker()) {
        // A drill or test build can never pass for a real monitor.
        feed_source_label = new QLabel(*marker, this);
        feed_source_label->setTextFormat(Qt::PlainText);
        feed_source_label->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                   Qt::TextSelectableByKeyboard);
        feed_source_label->setStyleSheet(
            QStringLiteral("QLabel { color: #6a1b9a; font-weight: bold; padding: 2px 6px; }"));
        lines->addWidget(feed_source_label);
    }

    // "How long ago" and the bound without a bulletin move on with time.
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &HealthStrip::refresh);
    timer->start(REFRESH_MS);
    refresh();
}

void HealthStrip::note_poll(const QString &key, const PollOutcome &outcome)
{
    auto found = health.find(key);
    if (found == health.end())
        return;
    if (outcome.delivered())
        found->bulletin_received(health_clock(), QDateTime::currentDateTime());
    else
        found->poll_failed(health_clock(), QDateTime::currentDateTime(),
                           outcome.reason.isEmpty() ? QStringLiteral("no bulletin")
                                                    : outcome.reason,
                           outcome.failure);
    refresh();
}

bool HealthStrip::any_feed_stale() const
{
    const qint64 now = health_clock();
    for (const FeedHealth &feed : health) {
        if (feed.state(now) == FeedHealth::State::Stale)
            return true;
    }
    return false;
}

void HealthStrip::refresh()
{
    const qint64 now = health_clock();
    for (auto it = health_labels.cbegin(); it != health_labels.cend(); ++it) {
        const FeedHealth &feed = health[it.key()];
        it.value()->setText(feed.text(it.key(), now));
        // What kind of failure it is, for whoever wonders whether to worry.
        const QString hint = feed.failure_hint();
        if (it.value()->toolTip() != hint)
            it.value()->setToolTip(hint);
        const QString style = style_for(feed.state(now));
        if (it.value()->styleSheet() != style)
            it.value()->setStyleSheet(style);
    }
    const bool stale = any_feed_stale();
    if (stale != _stale) {
        _stale = stale;
        Q_EMIT stale_changed(stale);
    }
}

} // namespace swellguard
