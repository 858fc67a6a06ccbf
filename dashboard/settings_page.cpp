// SPDX-License-Identifier: MIT
// The settings page: poll interval, sound toggle with the sound's state,
// alarm test, alarm file, the duty desk's choices, start at login.
#include "dashboard/monitor_window.h"

#include "desktop/autostart_entry.h"
#include "keep_beside.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace swellguard {

namespace {

QString poll_label_text(int seconds)
{
    return MonitorWindow::tr("Poll Interval: %1 seconds").arg(seconds);
}

} // namespace

void MonitorWindow::_build_settings_page()
{
    auto *layout = new QVBoxLayout(page_settings);
    layout->setContentsMargins(16, 16, 16, 16);

    poll_label = new QLabel(poll_label_text(POLL_INTERVAL_MS / 1000), page_settings);
    layout->addWidget(poll_label);

    poll_slider = new QSlider(Qt::Horizontal, page_settings);
    poll_slider->setMinimum(5);
    poll_slider->setMaximum(300);
    poll_slider->setValue(POLL_INTERVAL_MS / 1000);
    // Spoken with its value; the label above says the same in words.
    poll_slider->setAccessibleName(tr("Poll interval"));
    poll_slider->setAccessibleDescription(tr("seconds between polls"));
    poll_label->setBuddy(poll_slider);
    connect(poll_slider, &QSlider::valueChanged, this, [this](int seconds) {
        poll_label->setText(poll_label_text(seconds));
        // The running poller follows the slider, in the pause under way.
        if (poller)
            poller->set_interval_ms(seconds * 1000);
    });
    layout->addWidget(poll_slider);

    sound_button = new QPushButton(tr("Toggle Sound Alerts"), page_settings);
    connect(sound_button, &QPushButton::clicked, this, &MonitorWindow::toggle_sound);
    connect(sound_button, &QPushButton::clicked, this, &MonitorWindow::_watch_repeat);
    layout->addWidget(sound_button);

    test_sound_button = new QPushButton(tr("Test Tsunami Alarm (5 sec)"), page_settings);
    test_sound_button->setObjectName(QStringLiteral("primaryBtn"));
    // The output is made audible first where the user asked for that.
    connect(test_sound_button, &QPushButton::clicked, this, &MonitorWindow::_alarm_began);
    connect(test_sound_button, &QPushButton::clicked, this, &MonitorWindow::test_sound);
    layout->addWidget(test_sound_button);

    auto *sound_label = new QLabel(tr("Alarm file:\n%1").arg(_sound_path), page_settings);
    sound_label->setWordWrap(true);
    sound_label->setStyleSheet(QStringLiteral("color:#64748b; font-size:10px;"));
    layout->addWidget(sound_label);

    _build_duty_options(layout);
    // The one file the program writes, and only when the user asks.
    const QString entry = autostart_entry_path();
    start_at_login_box = new QCheckBox(tr("Start at login"), page_settings);
    start_at_login_box->setToolTip(
        tr("Start Swellguard hidden in the system tray when you log in (writes %1)").arg(entry));
    start_at_login_box->setChecked(autostart_entry_at(entry) == AutostartEntry::own);
    connect(start_at_login_box, &QCheckBox::toggled, this, &MonitorWindow::_set_start_at_login);
    layout->addWidget(start_at_login_box);
    // The entry starts the program with the alarm options that are on.
    for (QCheckBox *option : {repeat_alarm_box, override_mute_box})
        connect(option, &QCheckBox::toggled, this, &MonitorWindow::_rewrite_autostart_entry);

    layout->addStretch(0);

    // NOTE: the line that says whether sound is on sits beside the toggle,
    // outside the page's column of controls, which stays as it is; the
    // toggle keeps to its own width to make room for it.
    layout->setAlignment(sound_button, Qt::AlignLeft);
    sound_state_label = new QLabel(page_settings);
    sound_state_label->setObjectName(QStringLiteral("sound_state"));
    sound_state_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    (new KeepBeside(sound_button, sound_state_label))->place();
    // NOTE: the line is the toggle's label for assistive technology (a
    // buddy is what Qt reports as "labelled by"), and its text the
    // toggle's description, so a screen reader on the toggle hears whether
    // alerts are on, and hears it change with a press.
    sound_state_label->setBuddy(sound_button);
    _show_sound_state();
}

} // namespace swellguard

namespace swellguard {

QStringList MonitorWindow::_autostart_options() const
{
    QStringList options;
    if (repeat_alarm_box && repeat_alarm_box->isChecked())
        options << QStringLiteral("--repeat-alarm");
    if (override_mute_box && override_mute_box->isChecked())
        options << QStringLiteral("--override-mute");
    return options;
}

void MonitorWindow::_set_start_at_login(bool on)
{
    const QString entry = autostart_entry_path();
    // What the box shows stays what is on disk.
    const auto show_ticked = [this](bool ticked) {
        const QSignalBlocker quiet(start_at_login_box);
        start_at_login_box->setChecked(ticked);
    };
    if (on) {
        // The program as it runs now, in the folder it runs in: where a
        // development run finds its tray icon, and what a packaged one moves to.
        const QString error = write_autostart_entry(
            entry, autostart_entry_text(QCoreApplication::applicationFilePath(),
                                        QDir::currentPath(), _autostart_options()));
        if (!error.isEmpty()) {
            log(tr("Start at login not set: %1").arg(error));
            show_ticked(false);
            return;
        }
        log(tr("Start at login: on (%1)").arg(entry));
        return;
    }
    if (const QString error = remove_autostart_entry(entry); !error.isEmpty()) {
        log(tr("Start at login still on: %1").arg(error));
        show_ticked(true);
        return;
    }
    log(tr("Start at login: off"));
}

void MonitorWindow::_rewrite_autostart_entry()
{
    if (!start_at_login_box || !start_at_login_box->isChecked())
        return;
    const QString entry = autostart_entry_path();
    if (autostart_entry_at(entry) == AutostartEntry::foreign)
        return; // replaced by the user's own since: theirs now
    const QString error = write_autostart_entry(
        entry, autostart_entry_text(QCoreApplication::applicationFilePath(), QDir::currentPath(),
                                    _autostart_options()));
    if (!error.isEmpty())
        log(tr("Start at login entry not updated: %1").arg(error));
}

void MonitorWindow::_describe_sound_toggle()
{
    if (sound_button && sound_state_label)
        sound_button->setAccessibleDescription(sound_state_label->text());
}

} // namespace swellguard
