// SPDX-License-Identifier: MIT
// A duty desk's two choices: the alarm repeats until every open alert box is
// acknowledged, and a muted or quiet default output is made audible for as
// long as an alarm sounds, then set back.
#include "alarm_duty.h"

#include "app/app_paths.h"
#include "dashboard/alert_presenter.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace swellguard {

void MonitorWindow::_build_duty_options(QVBoxLayout *layout)
{
    repeat_alarm_box =
        new QCheckBox(tr("Repeat the alarm until each warning is acknowledged"), page_settings);
    layout->addWidget(repeat_alarm_box);
    override_mute_box =
        new QCheckBox(tr("Sound alarms even when the output is muted"), page_settings);
    layout->addWidget(override_mute_box);
    // Unticked while boxes are open: the alarm sounding now plays to its
    // end, as any alarm does.
    connect(repeat_alarm_box, &QCheckBox::toggled, this, &MonitorWindow::_watch_repeat);

    _duty->repeat_timer.setInterval(AlarmDuty::REPEAT_CHECK_MS);
    connect(&_duty->repeat_timer, &QTimer::timeout, this, [this] {
        if (_closing || !sound_enabled || !repeat_alarm_box->isChecked() ||
            alert_presenter->open_boxes() == 0) {
            _watch_repeat();
            return;
        }
        if (alarm_sounding() || (_duty->since_last_play.isValid() &&
                                 _duty->since_last_play.elapsed() < AlarmDuty::LEAST_REPEAT_GAP_MS))
            return;
        if (!is_regular_file(_sound_path))
            return; // said once, when the alert came
        _alarm_began();
        play_alert_sound();
        _duty->since_last_play.start();
    });
    _duty->hold_timer.setInterval(AlarmDuty::HOLD_CHECK_MS);
    connect(&_duty->hold_timer, &QTimer::timeout, this, &MonitorWindow::_watch_hold);
}

void MonitorWindow::_alarm_began()
{
    _duty->since_last_play.start();
    if (!override_mute_box || !override_mute_box->isChecked() || !_duty->watch)
        return;
    if (!_duty->holding) {
        _duty->holding = true;
        _duty->watch->hold_audible();
    }
    _duty->hold_timer.start();
}

void MonitorWindow::_watch_hold()
{
    if (!_duty->holding) {
        _duty->hold_timer.stop();
        return;
    }
    // Between the plays of a repeating alarm the hold goes on.
    if (alarm_sounding() || _duty->repeat_timer.isActive())
        return;
    _duty->holding = false;
    _duty->hold_timer.stop();
    if (_duty->watch)
        _duty->watch->release_audible();
}

void MonitorWindow::_watch_repeat()
{
    const bool repeat = !_closing && sound_enabled && repeat_alarm_box &&
                        repeat_alarm_box->isChecked() && alert_presenter &&
                        alert_presenter->open_boxes() > 0;
    if (repeat) {
        if (!_duty->repeat_timer.isActive())
            _duty->repeat_timer.start();
        return;
    }
    if (!_duty->repeat_timer.isActive())
        return;
    _duty->repeat_timer.stop();
    // Repeating ends with the last box acknowledged, or with sound alerts
    // switched off: so does the alarm sounding.
    if (repeat_alarm_box && repeat_alarm_box->isChecked())
        _stop_alarm();
}

void MonitorWindow::_alert_box_closed()
{
    _watch_repeat();
}

} // namespace swellguard
