// SPDX-License-Identifier: MIT
// The settings page: poll interval, sound toggle with the sound's state,
// alarm test, alarm file.
#include "dashboard/monitor_window.h"

#include "keep_beside.h"

#include <QAudioDevice>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace swellguard {

namespace {

QString poll_label_text(int seconds)
{
    return QStringLiteral("Poll Interval: ") + QString::number(seconds) +
           QStringLiteral(" seconds");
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
    poll_slider->setAccessibleName(QStringLiteral("Poll interval"));
    poll_slider->setAccessibleDescription(QStringLiteral("seconds between polls"));
    poll_label->setBuddy(poll_slider);
    connect(poll_slider, &QSlider::valueChanged, this, [this](int seconds) {
        poll_label->setText(poll_label_text(seconds));
        // The running poller follows the slider, in the pause under way.
        if (poller)
            poller->set_interval_ms(seconds * 1000);
    });
    layout->addWidget(poll_slider);

    sound_button = new QPushButton(QStringLiteral("Toggle Sound Alerts"), page_settings);
    connect(sound_button, &QPushButton::clicked, this, &MonitorWindow::toggle_sound);
    layout->addWidget(sound_button);

    test_sound_button =
        new QPushButton(QStringLiteral("Test Tsunami Alarm (5 sec)"), page_settings);
    test_sound_button->setObjectName(QStringLiteral("primaryBtn"));
    connect(test_sound_button, &QPushButton::clicked, this, &MonitorWindow::test_sound);
    layout->addWidget(test_sound_button);

    auto *sound_label = new QLabel(QStringLiteral("Alarm file:\n") + _sound_path, page_settings);
    sound_label->setWordWrap(true);
    sound_label->setStyleSheet(QStringLiteral("color:#64748b; font-size:10px;"));
    layout->addWidget(sound_label);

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

void MonitorWindow::_show_sound_state()
{
    if (!sound_state_label)
        return;
    QString text =
        sound_enabled ? QStringLiteral("Sound alerts: on") : QStringLiteral("Sound alerts: off");
    // NOTE: with no output listed, alarms go to the media player, which may
    // or may not reach a device: the user is told, not promised a sound.
    if (_media_devices && QMediaDevices::audioOutputs().isEmpty())
        text += QStringLiteral(" (no audio output found; alarms try the media player)");
    sound_state_label->setText(text);
    _describe_sound_toggle();
}

void MonitorWindow::_describe_sound_toggle()
{
    if (sound_button && sound_state_label)
        sound_button->setAccessibleDescription(sound_state_label->text());
}

} // namespace swellguard
