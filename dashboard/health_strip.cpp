// SPDX-License-Identifier: MIT
#include "dashboard/health_strip.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

// NOTE: Qt 6.4 has no way to ask a screen reader to speak a line, and a
// label whose text changes is spoken only while it has the focus. What
// screen readers (Orca) do speak at once is a notification that shows: its
// AT-SPI "showing" state change, sent for Qt's ObjectShow. Each health line
// tells its changes through such a notification of its own, an object that
// only assistive technology sees (never shown on screen), named by the
// line. One per line: a screen reader reads the name when it gets to the
// event, by which time a shared one could already hold the other line.
class HealthAnnouncement final : public QWidget {
public:
    HealthAnnouncement(const QString &key, QWidget *strip) : QWidget(strip)
    {
        setObjectName(name_for(key));
        hide();
        QAccessible::installFactory(&HealthAnnouncement::accessible_for);
    }

    static QString name_for(const QString &key)
    {
        return QStringLiteral("health_announcement:") + key;
    }

    // Says `line` where the state changed to or from failing or stale (the
    // first bulletin of a waiting feed is no news).
    void note_state(FeedHealth::State state, const QString &line)
    {
        const FeedHealth::State before = _state;
        _state = state;
        auto troubled = [](FeedHealth::State s) {
            return s == FeedHealth::State::Failing || s == FeedHealth::State::Stale;
        };
        if (state == before || !(troubled(state) || troubled(before)))
            return;
        announce(line);
    }

    void announce(const QString &line)
    {
        setAccessibleName(line);
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

private:
    static QAccessibleInterface *accessible_for(const QString &class_name, QObject *object)
    {
        if (class_name != QLatin1String("QWidget") || !object->isWidgetType() ||
            !object->objectName().startsWith(QLatin1String("health_announcement:")))
            return nullptr;
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    }

    FeedHealth::State _state = FeedHealth::State::Waiting;
};

qint64 boot_clock_ms()
{
    // NOTE: QElapsedTimer reads CLOCK_MONOTONIC, which stops while the
    // machine sleeps: after a night in suspend a feed would seem to have
    // delivered minutes ago, and the time bound on staleness would fire late.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

HealthStrip::HealthStrip(const QStringList &keys, const std::optional<QString> &feed_source,
                         QWidget *parent)
    : QWidget(parent)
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
        _announcements.insert(key, new HealthAnnouncement(key, this));
    }
    if (feed_source) {
        // A drill or test build can never pass for a real monitor.
        feed_source_label = new QLabel(*feed_source, this);
        feed_source_label->setTextFormat(Qt::PlainText);
        feed_source_label->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                   Qt::TextSelectableByKeyboard);
        feed_source_label->setStyleSheet(
            QStringLiteral("QLabel { color: #6a1b9a; font-weight: bold; padding: 2px 6px; }"));
        lines->addWidget(feed_source_label);
    }
    alarm_label = new QLabel(this);
    alarm_label->setObjectName(QStringLiteral("alarm_audibility"));
    alarm_label->setTextFormat(Qt::PlainText); // names the sound server's outputs
    alarm_label->setWordWrap(true);
    alarm_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    alarm_label->hide();
    // Right under the centers' lines, above the feed host's.
    lines->insertWidget(int(keys.size()), alarm_label);

    // "How long ago" and the bound without a bulletin move on with time.
    _refresh_timer = new QTimer(this);
    connect(_refresh_timer, &QTimer::timeout, this, &HealthStrip::refresh);
    _refresh_timer->start(REFRESH_MS);
    refresh();
}

void HealthStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_refresh_timer->interval() == REFRESH_MS)
        return;
    _refresh_timer->start(REFRESH_MS);
    refresh();
}

void HealthStrip::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // NOTE: hidden, the lines are read by no one, but the tray icon's
    // badge still follows the stale state, which time alone can change
    // (also a suspend, after which the next poll can be minutes away).
    _refresh_timer->start(HIDDEN_REFRESH_MS);
}

void HealthStrip::show_alarm(const QString &line, bool fault)
{
    if (line == alarm_label->text())
        return;
    const bool was_shown = !alarm_label->text().isEmpty();
    alarm_label->setText(line);
    alarm_label->setStyleSheet(
        style_for(fault ? FeedHealth::State::Failing : FeedHealth::State::Receiving));
    alarm_label->setVisible(!line.isEmpty());
    // The alarm's own notification, made the first time there is something
    // to say.
    if (!_alarm_announcement && line.isEmpty())
        return;
    if (!_alarm_announcement)
        _alarm_announcement = new HealthAnnouncement(QStringLiteral("alarm"), this);
    if (!line.isEmpty())
        _alarm_announcement->announce(line);
    else if (was_shown)
        _alarm_announcement->announce(tr("Alarm: can be heard again"));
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
                           outcome.reason.isEmpty() ? tr("no bulletin") : outcome.reason,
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
        const QString line = feed.text(it.key(), now);
        it.value()->setText(line);
        // What kind of failure it is, for whoever wonders whether to worry.
        const QString hint = feed.failure_hint();
        if (it.value()->toolTip() != hint)
            it.value()->setToolTip(hint);
        const QString style = style_for(feed.state(now));
        if (it.value()->styleSheet() != style)
            it.value()->setStyleSheet(style);
        _announcements.value(it.key())->note_state(feed.state(now), line);
    }
    const bool stale = any_feed_stale();
    if (stale != _stale) {
        _stale = stale;
        Q_EMIT stale_changed(stale);
    }
}

} // namespace swellguard
