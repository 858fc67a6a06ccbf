// SPDX-License-Identifier: MIT
// The alarm: one MP3 file, played for alerts and for five-second tests. What
// happens to each alarm (its decoding, the path it plays on, which stops
// which) is the conductor's, in alarm/; the window asks for alarms, logs what
// the conductor says and keeps `player` and `audio` of the media player's
// latest alarm for comparing.
#include "alarm/alarm_conductor.h"
#include "alarm/pulse_alarm_player.h"
#include "app/app_paths.h"
#include "dashboard/monitor_window.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>

namespace swellguard {

static_assert(MonitorWindow::SERVER_WAIT_MS == alarm::AlarmConductor::SERVER_WAIT_MS);
static_assert(MonitorWindow::TEST_SOUND_MS == alarm::AlarmConductor::TEST_SOUND_MS);

void MonitorWindow::_create_player()
{
    _alarm_conductor = std::make_unique<alarm::AlarmConductor>();
    _alarm_conductor->force_media_player = [this] {
        return force_media_player_alarms;
    };
    connect(_alarm_conductor.get(), &alarm::AlarmConductor::note, this,
            [this](const QString &line) { log(line); });
    connect(_alarm_conductor.get(), &alarm::AlarmConductor::audio_error, this,
            &MonitorWindow::_on_audio_error);
    connect(_alarm_conductor.get(), &alarm::AlarmConductor::sound_file_state, this,
            &MonitorWindow::_on_sound_file_state);
    connect(_alarm_conductor.get(), &alarm::AlarmConductor::media_player_changed, this,
            [this](QMediaPlayer *made_player, QAudioOutput *made_audio) {
                player = made_player;
                audio = made_audio;
            });
    // NOTE: a moment after start, once the window is up: the decoding would
    // otherwise compete with the window's first showing. An alarm before
    // then decodes the file itself.
    QTimer::singleShot(AUDIO_SET_UP_DELAY_MS, this, [this] {
        if (!_closing && is_regular_file(_sound_path))
            _alarm_conductor->preload(_sound_path);
    });
}

void MonitorWindow::_on_audio_error(QMediaPlayer::Error, const QString &error_string)
{
    log(tr("Audio error: %1").arg(error_string));
}

bool MonitorWindow::alarm_sounding() const
{
    return _alarm_conductor && _alarm_conductor->sounding();
}

void MonitorWindow::_stop_alarm()
{
    if (_alarm_conductor)
        _alarm_conductor->stop_all();
}

void MonitorWindow::play_alert_sound()
{
    if (!sound_enabled)
        return;
    if (!is_regular_file(_sound_path)) {
        log(tr("Alarm missing: %1").arg(_sound_path));
        return;
    }
    _alarm_conductor->start(_sound_path, false);
}

void MonitorWindow::test_sound()
{
    log(tr("Testing tsunami alarm 5s..."));
    if (!is_regular_file(_sound_path)) {
        log(tr("Sound missing: %1").arg(_sound_path));
        return;
    }
    _alarm_conductor->start(_sound_path, true);
}

void MonitorWindow::toggle_sound()
{
    sound_enabled = !sound_enabled;
    log(sound_enabled ? tr("Sound enabled") : tr("Sound disabled"));
    _show_sound_state();
}

} // namespace swellguard
