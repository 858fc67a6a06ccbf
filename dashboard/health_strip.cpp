// SPDX-License-Identifier: MIT
// The feeds' health under the pages: a line per center saying whether it is
// receiving, failing or stale, the feed host where it is not the warning
// centers', and a warning badge on the tray icon while a center is stale.
#include "dashboard/monitor_window.h"
#include "dashboard/tray_badge.h"

#include "feeds/build_settings.h"

#include <QGuiApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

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

void MonitorWindow::_build_health_strip(QLayout *column)
{
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("health_strip"));
    auto *lines = new QVBoxLayout(strip);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    for (const QString &key : std::as_const(_health_order)) {
        auto *label = new QLabel(strip);
        label->setTextFormat(Qt::PlainText); // reasons come from the network
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lines->addWidget(label);
        health_labels.insert(key, label);
    }
    if (const auto marker = drill_feed_marker(build_settings::feed_base_url())) {
        // A drill or test build can never pass for a real monitor.
        feed_source_label = new QLabel(*marker, strip);
        feed_source_label->setTextFormat(Qt::PlainText);
        feed_source_label->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                   Qt::TextSelectableByKeyboard);
        feed_source_label->setStyleSheet(
            QStringLiteral("QLabel { color: #6a1b9a; font-weight: bold; padding: 2px 6px; }"));
        lines->addWidget(feed_source_label);
    }
    column->addWidget(strip);

    // "How long ago" and the bound without a bulletin move on with time.
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &MonitorWindow::_refresh_health);
    timer->start(5000);
    _refresh_health();
}

void MonitorWindow::_note_poll_line(const QString &line)
{
    for (const QString &key : std::as_const(_health_order)) {
        const QString prefix = key + QStringLiteral(" -> ");
        if (line == prefix + QStringLiteral("OK but no identifier") ||
            line.startsWith(prefix + QStringLiteral("error: "))) {
            _pending_reason.insert(key, line.mid(prefix.size()));
            return;
        }
    }
}

void MonitorWindow::_note_poll_result(const QString &key, bool delivered)
{
    auto found = health.find(key);
    if (found == health.end())
        return;
    const QString reason = _pending_reason.take(key);
    if (delivered)
        found->bulletin_received(health_clock(), QDateTime::currentDateTime());
    else
        found->poll_failed(health_clock(), QDateTime::currentDateTime(),
                           reason.isEmpty() ? QStringLiteral("no bulletin") : reason);
    _refresh_health();
}

bool MonitorWindow::any_feed_stale() const
{
    const qint64 now = health_clock();
    for (const FeedHealth &feed : health) {
        if (feed.state(now) == FeedHealth::State::Stale)
            return true;
    }
    return false;
}

void MonitorWindow::_refresh_health()
{
    const qint64 now = health_clock();
    for (auto it = health_labels.cbegin(); it != health_labels.cend(); ++it) {
        const FeedHealth &feed = health[it.key()];
        it.value()->setText(feed.text(it.key(), now));
        const QString style = style_for(feed.state(now));
        if (it.value()->styleSheet() != style)
            it.value()->setStyleSheet(style);
    }
    // The badge: a dashboard hidden in the tray still says a feed is stale.
    const bool stale = any_feed_stale();
    if (tray && stale != _tray_badged && !_tray_base_icon.isNull()) {
        _tray_badged = stale;
        tray->setIcon(stale ? with_stale_badge(_tray_base_icon, qApp->devicePixelRatio())
                            : _tray_base_icon);
    }
}

} // namespace swellguard
