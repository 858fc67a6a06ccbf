// SPDX-License-Identifier: MIT
#pragma once
// MonitorWindow: the one window. A sidebar of six rows beside a stack of six
// pages (both bulletins, each center alone, the log, settings, About); it owns
// the per-feed state, the feed poller, the alarm player and the tray icon.
// Its behaviour is split by concern across dashboard/*.cpp.
#include "dashboard/alert_presenter.h"
#include "dashboard/health_strip.h"
#include "dashboard/tray_controller.h"
#include "feeds/atom_poller.h"
#include "feeds/build_settings.h"

#include <QIcon>
#include <QMap>
#include <QMediaPlayer>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAudioOutput;
class QCheckBox;
class QLabel;
class QListWidget;
class QMediaDevices;
class QMenu;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTextEdit;
class QVBoxLayout;
class QTimer;

namespace swellguard {

namespace alarm {
class AlarmConductor;
struct OutputState;
} // namespace alarm

class MonitorWindow : public QWidget {
    Q_OBJECT

public:
    // The program's window: its poller fetches the warning centers' feeds
    // under the settings' feed host, verified with their CA bundle.
    explicit MonitorWindow(const BuildSettings &settings);
    // A window whose poller fetches `feeds` (a test's own, or none) with
    // `fetch_options`; `settings` give the feed host it names and the About
    // page's credit.
    explicit MonitorWindow(const FeedTable &feeds,
                           const FetchOptions &fetch_options = build_fetch_options(),
                           const BuildSettings &settings = {});
    // The same window with its poller's fetch stood in: `fetch` fetches and
    // renders each feed of `feeds` in place of the HTTPS request, throwing
    // FeedError where a request would fail.
    MonitorWindow(const FeedTable &feeds, AtomPoller::Fetch fetch,
                  const BuildSettings &settings = {});
    ~MonitorWindow() override;

    // Called by main after the event loop has returned: stops the poller and
    // waits up to 3000 ms; a request still in flight is then waited for with
    // the poller's last signals going nowhere. The thread has finished when
    // this returns.
    void stop_poller_for_exit();

    // Alert boxes open at once (see AlertPresenter); past this an alert is
    // still sounded.
    static constexpr int MAX_OPEN_ALERT_BOXES = AlertPresenter::MAX_OPEN_BOXES;

    // The sidebar's rows, top to bottom; each shows the page at its index in
    // the stack.
    enum SidebarRow : int {
        ROW_LIVE_FEED,
        ROW_PTWC,
        ROW_NTWC,
        ROW_LOGS,
        ROW_SETTINGS,
        ROW_ABOUT,
    };

    // NOTE: what follows, the underscore names included, is the window's
    // design: its state, widgets and steps are public so that the tests (and
    // the benchmarks) drive and read them as the design names them. Only the
    // private section below is the window's own business.
    QString _build_live_feed() const;
    QString _build_about_page() const;
    void play_alert_sound();
    void trigger_atom_alert(const QString &key, const Bulletin &bulletin);

public Q_SLOTS:
    void change_tab(int index);
    void _refresh_visible_tab();
    void log(const QString &text);
    void handle_feed_update(const QString &key, const swellguard::MaybeBulletin &bulletin);
    void test_sound();
    void toggle_sound();
    void _on_audio_error(QMediaPlayer::Error error, const QString &error_string);
    void _tray_show();
    void _tray_exit();
    void _tray_clicked(QSystemTrayIcon::ActivationReason reason);
    // Whether the alarm file decodes, and why not (the decoder says); the
    // file counts as playable until told otherwise.
    void _on_sound_file_state(bool playable, const QString &why);
    // Writes the autostart entry again while "Start at login" is ticked, so
    // that the next login starts the program with the options on now.
    void _rewrite_autostart_entry();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public:
    // Per-feed state, one entry per feed key; every entry starts empty.
    QMap<QString, std::optional<Bulletin>> latest;
    QMap<QString, std::optional<QString>> last_ids;
    QMap<QString, std::optional<QString>> last_updated;

    QListWidget *sidebar = nullptr;
    QStackedWidget *stack = nullptr;
    QTextEdit *page_live = nullptr;
    QTextEdit *page_ptwc = nullptr;
    QTextEdit *page_ntwc = nullptr;
    QTextEdit *page_logs = nullptr;
    QWidget *page_settings = nullptr;
    QTextEdit *page_about = nullptr;

    QLabel *poll_label = nullptr;
    QSlider *poll_slider = nullptr;
    QPushButton *sound_button = nullptr;
    QPushButton *test_sound_button = nullptr;
    // Beside the sound toggle: whether alerts sound now.
    QLabel *sound_state_label = nullptr;
    // "Start at login": ticked exactly while the user's autostart entry is
    // the program's own; ticking writes it, unticking removes it.
    QCheckBox *start_at_login_box = nullptr;

    bool sound_enabled = true;
    QString _sound_path;
    // The media player and its output of the latest alarm that went through
    // the media player (where no sound server answers), null while none
    // plays. Each such alarm has a new pair, made for it on a thread of its
    // own, where they are read and destroyed: here they are only to be
    // compared.
    QAudioOutput *audio = nullptr;
    QMediaPlayer *player = nullptr;
    // Whether an alarm sounds, or is starting, through the sound server or
    // the media player.
    bool alarm_sounding() const;
    // Every alarm through the media player, as where no sound server answers
    // (for the tests and benchmarks).
    bool force_media_player_alarms = false;
    // How long an alarm waits for the sound server to answer before it goes
    // through the media player.
    static constexpr int SERVER_WAIT_MS = 2000;
    // How long a test sounds, from the moment its sound begins.
    static constexpr int TEST_SOUND_MS = 5000;
    // Stops whatever alarm sounds.
    void _stop_alarm();

    // A duty desk's two choices on the Settings page, off at start: the
    // alarm repeats while an alert box is open; a muted or quiet default
    // output is made audible while an alarm sounds.
    QCheckBox *repeat_alarm_box = nullptr;
    QCheckBox *override_mute_box = nullptr;

    // Watches the sound server's default output from now on (main starts
    // it once the window is made; tests hand in states of their own).
    void start_output_watch();
    // What the sound server says of its default output now: the health
    // strip, the Settings line, the tray's tool tip and the log say where
    // an alarm could not be heard.
    void _on_output_state(const alarm::OutputState &state);
    // Why an alarm would not be heard now, as the health strip says it;
    // empty while it would be.
    QString alarm_audibility_line() const;

    QSystemTrayIcon *tray = nullptr;
    std::unique_ptr<QMenu> tray_menu;

    std::unique_ptr<AtomPoller> poller;

    // Puts each alert before the user: its box, and its desktop
    // notification, whose activation shows the dashboard.
    std::unique_ptr<AlertPresenter> alert_presenter;

    // Feed health: one line per center under the pages, whichever page is
    // shown, kept current from the poller's outcomes; the tray icon wears a
    // badge while a center is stale.
    HealthStrip *health_strip = nullptr;

    // The tray icon's badge, its late host, and whether it can bring the
    // window back.
    std::unique_ptr<TrayController> tray_controller;

private:
    // Every alarm, from its request to its end (alarm/alarm_conductor.h).
    std::unique_ptr<alarm::AlarmConductor> _alarm_conductor;
    // NOTE: no longer made (it loads the media back end into every run);
    // kept null for what reads it.
    QMediaDevices *_media_devices = nullptr;
    static constexpr int AUDIO_SET_UP_DELAY_MS = 300;
    // Set when closeEvent begins: poll results that arrive later are dropped.
    bool _closing = false;

    void _create_tray();
    void _create_player();
    void _build_layout(const QStringList &health_keys);
    void _build_settings_page();
    void _show_sound_state();
    // The alarm's audibility and the duty desk's choices (repeat, override).
    struct AlarmDuty;
    std::unique_ptr<AlarmDuty> _duty;
    void _update_audibility();
    void _end_output_watch();
    void _build_duty_options(QVBoxLayout *layout);
    // An alarm (alert or test) is starting / an alert box was closed.
    void _alarm_began();
    void _alert_box_closed();
    void _watch_repeat();
    void _watch_hold();
    void _set_start_at_login(bool on);
    // The options, besides --hidden, that the autostart entry starts the
    // program with: the alarm options that are on now.
    QStringList _autostart_options() const;
    // The sound toggle's accessible description: the sound state line's
    // text as it stands; run after every change of that text.
    void _describe_sound_toggle();
    // What a public constructor does to the poller once it is made, before
    // it starts: both end in the constructor that takes one.
    struct PollerSetUp {
        std::function<void(AtomPoller &)> apply;
    };
    MonitorWindow(const FeedTable &feeds, const BuildSettings &settings, const PollerSetUp &set_up);
    // What the window was built against: the About page's credit.
    const BuildSettings _settings;
    void _start_poller(const FeedTable &feeds, const PollerSetUp &set_up);
};

} // namespace swellguard
