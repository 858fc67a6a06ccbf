// SPDX-License-Identifier: MIT
// The window itself: construction, the sidebar and pages, rendering and the log.
#include "dashboard/monitor_window.h"

#include "alarm_duty.h"

#include "alarm/alarm_conductor.h"
#include "app/app_paths.h"
#include "dashboard/page_fill.h"
#include "desktop/window_activation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace swellguard {

namespace {

// Assistive technology takes the dashboard for a frame (a plain top-level
// QWidget is a "filler" to it), named by its title.
QAccessibleInterface *accessible_dashboard(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<MonitorWindow *>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

MonitorWindow::MonitorWindow(const BuildSettings &settings)
    : MonitorWindow(settings.feeds(), settings.fetch_options(), settings)
{}

MonitorWindow::MonitorWindow(const FeedTable &feeds, const FetchOptions &fetch_options,
                             const BuildSettings &settings)
    : MonitorWindow(feeds, settings, PollerSetUp{[&](AtomPoller &made) {
                        made.set_fetch_options(fetch_options);
                    }})
{}

MonitorWindow::MonitorWindow(const FeedTable &feeds, AtomPoller::Fetch fetch,
                             const BuildSettings &settings)
    : MonitorWindow(feeds, settings, PollerSetUp{[&](AtomPoller &made) {
                        made.set_fetch(std::move(fetch));
                    }})
{}

MonitorWindow::MonitorWindow(const FeedTable &feeds, const BuildSettings &settings,
                             const PollerSetUp &set_up)
    : _settings(settings)
{
    // Per-feed state: one empty entry per feed of the warning centers'
    // table (and of a test's own table).
    QStringList health_keys;
    for (const auto &table : {settings.feeds(), feeds}) {
        for (const auto &[key, url] : table) {
            latest.insert(key, std::nullopt);
            last_ids.insert(key, std::nullopt);
            last_updated.insert(key, std::nullopt);
            if (!health_keys.contains(key))
                health_keys << key;
        }
    }
    _duty = std::make_unique<AlarmDuty>();
    sound_enabled = true;
    _sound_path = _resolve_sound_path();
    _create_tray();
    // The media player itself is made when it is needed.
    _create_player();
    // The sidebar and the six pages, the feeds' health under them.
    _build_layout(health_keys);
    // The tray icon wears a badge while a center is stale.
    connect(health_strip, &HealthStrip::stale_changed, tray,
            [controller = tray_controller.get()](bool stale) { controller->show_stale(stale); });
    // The alerts' boxes and notifications.
    alert_presenter = std::make_unique<AlertPresenter>(
        this, [this](const QString &line) { log(line); },
        [this] { bring_forward(this, [this] { _tray_show(); }); });
    _build_settings_page();
    _start_poller(feeds, set_up);
    // Live Feed on screen, rendered at once.
    sidebar->setCurrentRow(ROW_LIVE_FEED);
}

MonitorWindow::~MonitorWindow()
{
    // The sound server's watch ends first, the connection it shares with
    // the alarm player still up (an output held audible is set back).
    _end_output_watch();
    // The poller's thread must have ended before anything it reports to goes.
    if (poller)
        stop_poller_for_exit();
    // The tray icon goes before its menu (a member, which would otherwise be
    // destroyed first, the icon being a child destroyed by ~QWidget), and
    // what serves it to a late tray host before the icon.
    tray_controller.reset();
    delete tray;
    tray = nullptr;
    // Alarms through the media player and the sound server end before the
    // window's state goes; the decoding thread with them.
    _alarm_conductor.reset();
}

void MonitorWindow::_build_layout(const QStringList &health_keys)
{
    QAccessible::installFactory(&accessible_dashboard);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);

    sidebar = new QListWidget(this);
    sidebar->setFixedWidth(180);
    sidebar->addItems({tr("Live Feed"), tr("PTWC Message"), tr("NTWC Message"), tr("Logs"),
                       tr("Settings"), tr("About")});
    sidebar->setAccessibleName(tr("Page to show"));
    connect(sidebar, &QListWidget::currentRowChanged, this, &MonitorWindow::change_tab);
    layout->addWidget(sidebar);

    // The pages, with the feeds' health lines under them.
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    layout->addLayout(column, 1);
    stack = new QStackedWidget(this);
    column->addWidget(stack, 1);
    health_strip = new HealthStrip(health_keys, _settings.feed_source_marker(), this);
    column->addWidget(health_strip);

    auto read_only_page = [this] {
        auto *page = new QTextEdit(stack);
        page->setReadOnly(true);
        page->document()->setUndoRedoEnabled(false); // read-only: nothing to undo
        return page;
    };
    page_live = read_only_page();
    page_ptwc = read_only_page();
    page_ntwc = read_only_page();
    page_logs = read_only_page();
    page_settings = new QWidget(stack);
    page_about = read_only_page();
    for (QWidget *page : {static_cast<QWidget *>(page_live), static_cast<QWidget *>(page_ptwc),
                          static_cast<QWidget *>(page_ntwc), static_cast<QWidget *>(page_logs),
                          page_settings, static_cast<QWidget *>(page_about)}) {
        // A screen reader names each page as its row does.
        page->setAccessibleName(sidebar->item(stack->count())->text());
        stack->addWidget(page);
    }
}

void MonitorWindow::_start_poller(const FeedTable &feeds, const PollerSetUp &set_up)
{
    poller = std::make_unique<AtomPoller>(feeds, POLL_INTERVAL_MS);
    set_up.apply(*poller);
    connect(poller.get(), &AtomPoller::updated, this, &MonitorWindow::handle_feed_update);
    connect(poller.get(), &AtomPoller::log_msg, this, [this](const QString &line) {
        if (_closing)
            return;
        log(line);
    });
    connect(poller.get(), &AtomPoller::polled, this,
            [this](const QString &key, const PollOutcome &outcome) {
                if (!_closing)
                    health_strip->note_poll(key, outcome);
            });
    poller->start();
}

void MonitorWindow::stop_poller_for_exit()
{
    poller->stop();
    if (!poller->wait(3000)) {
        // A request is still in flight (bounded by its time-out): let it
        // finish, with its last signals going nowhere.
        poller->disconnect(this);
        poller->wait();
    }
}

void MonitorWindow::closeEvent(QCloseEvent *event)
{
    // From here on a poll result that arrives late (a request in flight
    // during the wait below) is dropped: no alarm, box or log line after the
    // user closed the window.
    _closing = true;
    if (_alarm_conductor)
        _alarm_conductor->set_closing();
    // Each step is guarded: a failure is ignored and a close is never refused.
    try {
        poller->stop();
        poller->wait(3000);
    } catch (...) {
    }
    try {
        _stop_alarm();
    } catch (...) {
    }
    event->accept();
}

void MonitorWindow::change_tab(int index)
{
    if (index == ROW_LOGS)
        log_page_coming_on_screen(page_logs);
    stack->setCurrentIndex(index);
    _refresh_visible_tab();
}

void MonitorWindow::_refresh_visible_tab()
{
    const auto center_text = [this](const QString &key) {
        const std::optional<Bulletin> bulletin = latest.value(key);
        return bulletin ? bulletin->full : tr("(no %1 data yet)").arg(key);
    };
    // A page off screen keeps its text until it is shown again, unless that
    // is a long text that has been replaced meanwhile.
    let_go_of_replaced_text(page_live, [this] { return _build_live_feed(); });
    let_go_of_replaced_text(page_ptwc, [&] { return center_text(QStringLiteral("PTWC")); });
    let_go_of_replaced_text(page_ntwc, [&] { return center_text(QStringLiteral("NTWC")); });
    switch (sidebar->currentRow()) {
    case ROW_LIVE_FEED:
        show_text(page_live, _build_live_feed());
        break;
    case ROW_PTWC:
    case ROW_NTWC: {
        const bool ptwc = sidebar->currentRow() == ROW_PTWC;
        show_text(ptwc ? page_ptwc : page_ntwc,
                  center_text(ptwc ? QStringLiteral("PTWC") : QStringLiteral("NTWC")));
        break;
    }
    case ROW_LOGS:
        if (!log_page_filling(page_logs)) // a fill ends at the end
            page_logs->moveCursor(QTextCursor::End);
        break;
    case ROW_ABOUT:
        page_about->setHtml(_build_about_page());
        break;
    default:
        break;
    }
}

QString MonitorWindow::_build_live_feed() const
{
    auto full_of = [this](const QString &key) {
        const std::optional<Bulletin> bulletin = latest.value(key);
        return bulletin ? bulletin->full : tr("(no data yet)");
    };
    return tr("PTWC Feed:\n%1\n\n%2\n\nNTWC Feed:\n%3")
        .arg(full_of(QStringLiteral("PTWC")), QString(40, QChar(0x2500)),
             full_of(QStringLiteral("NTWC")));
}

QString MonitorWindow::_build_about_page() const
{
    return tr("<div style=\"text-align:center;\">"
              "<img src=\"images/tremvale-logo.png\" width=\"768\"></div>"
              "<h2 style=\"text-align:center;\">Swellguard</h2>"
              "<p style=\"text-align:center; font-size:14px;\">Version 1.0<br>"
              "Developed by %1</p>"
              "<hr>"
              "<h3>About This Application</h3>"
              "<p>This dashboard monitors live tsunami bulletins from:</p>"
              "<ul><li>Pacific Tsunami Warning Center (PTWC)</li>"
              "<li>National Tsunami Warning Center (NTWC)</li></ul>"
              "<h3>Features</h3>"
              "<ul><li>Live ATOM feed polling</li><li>Automatic update detection</li>"
              "<li>Revision alerts</li><li>Sound alarms</li><li>Log viewer</li>"
              "<li>Settings panel</li></ul>"
              "<p style=\"color:#64748b; font-size:12px;\">"
              "Part of the Tremvale ecosystem - designed for rapid tsunami awareness.</p>")
        .arg(_settings.author.toHtmlEscaped());
}

void MonitorWindow::log(const QString &text)
{
    const QString stamp = QDateTime::currentDateTime().toString(TIME_STAMP_FORMAT);
    // Scrolled to the end where it is on screen; another page's turn to the
    // Logs page scrolls it there.
    append_log_line(page_logs, u'[' + stamp + QStringLiteral("] ") + text);
}

} // namespace swellguard
