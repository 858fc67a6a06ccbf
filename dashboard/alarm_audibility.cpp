// SPDX-License-Identifier: MIT
// Whether the alarm could be heard now: the sound server's default output,
// the sound switch and the alarm file decide it; the health strip, the
// Settings line, the tray's tool tip and the log say it wherever it could
// not, and nothing while it could.
#include "alarm_duty.h"

#include "alarm/alarm_conductor.h"
#include "alarm/pulse_alarm_player.h"

#include "dashboard/health_strip.h"

#include <QLabel>

namespace swellguard {

void MonitorWindow::start_output_watch()
{
    if (_duty->watch)
        return;
    // On the alarm player's connection: one for both, made again once for
    // both after the server went away.
    _duty->watch = std::make_unique<alarm::OutputWatch>(
        _alarm_conductor->server_player()->mainloop(), nullptr);
    connect(_duty->watch.get(), &alarm::OutputWatch::changed, this,
            [this](const alarm::OutputState &state) { _on_output_state(state); });
    connect(_duty->watch.get(), &alarm::OutputWatch::override_note, this,
            [this](const QString &line) {
                if (!_closing)
                    log(line);
            });
    _duty->watch->start();
    alarm::OutputWatch *watch = _duty->watch.get();
    _alarm_conductor->server_player()->set_context_listener(
        [watch](pa_context *context) { watch->context_ready(context); },
        [watch] { watch->context_lost(); });
}

void MonitorWindow::_end_output_watch()
{
    if (!_duty->watch)
        return;
    _alarm_conductor->server_player()->set_context_listener({}, {});
    _duty->watch.reset();
}

void MonitorWindow::_on_output_state(const alarm::OutputState &state)
{
    _duty->output = state;
    _update_audibility();
}

void MonitorWindow::_on_sound_file_state(bool playable, const QString &why)
{
    _duty->file_playable = playable;
    _duty->file_why = playable ? QString() : why;
    _update_audibility();
}

QString MonitorWindow::alarm_audibility_line() const
{
    return _duty->said.line();
}

void MonitorWindow::_update_audibility()
{
    using Kind = alarm::Audibility::Kind;
    const alarm::Audibility now =
        alarm::alarm_audibility(_duty->output ? &*_duty->output : nullptr, sound_enabled,
                                _duty->file_playable, _duty->file_why);
    const alarm::Audibility before = _duty->said;
    _duty->said = now;

    if (sound_state_label) {
        QString text = sound_enabled ? tr("Sound alerts: on") : tr("Sound alerts: off");
        if (now.kind == Kind::Unheard)
            text += tr(" (cannot be heard: %1)").arg(now.reason);
        sound_state_label->setText(text);
        _describe_sound_toggle();
    }
    if (now == before)
        return;

    if (health_strip)
        health_strip->show_alarm(now.line(), now.kind == Kind::Unheard);
    if (tray)
        tray->setToolTip(now.heard() ? tr("Swellguard") : tr("Swellguard\n%1").arg(now.line()));
    // One line per change; the sound switch logs its own.
    if (now.kind == Kind::Unheard) {
        log(now.line());
    } else if (before.kind == Kind::Unheard && now.heard()) {
        QString line = tr("Alarm: can be heard again");
        if (_duty->output && _duty->output->has_output)
            line += tr(" on the output \"%1\"")
                        .arg(_duty->output->sink_description.isEmpty()
                                 ? _duty->output->sink_name
                                 : _duty->output->sink_description);
        log(line);
    }
}

void MonitorWindow::_show_sound_state()
{
    _update_audibility();
}

} // namespace swellguard
