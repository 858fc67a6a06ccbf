// SPDX-License-Identifier: MIT
// The alarm: one MP3 file, played for alerts and for five-second tests. The
// file is decoded once (and again when it is replaced); each alarm plays on
// a new audio sink of its own. Where Qt lists no audio output, or a new sink
// does not start, the alarm goes through a new media player instead.
#include "alarm/alarm_decoder.h"
#include "alarm/fallback_alarm.h"
#include "alarm/sink_alarm_player.h"
#include "app/app_paths.h"
#include "dashboard/monitor_window.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace swellguard {

void MonitorWindow::_create_player()
{
    // Nothing of the media player is made here: it is the fallback, made
    // for the alarm that needs it. The sound is decoded as the event loop
    // starts.
    _alarm_sound = std::make_unique<alarm::AlarmDecoder>();
    _sink_alarms = new alarm::SinkAlarmPlayer(this);
    connect(_sink_alarms, &alarm::SinkAlarmPlayer::did_not_start, this, [this] {
        if (!_closing)
            _play_through_fallback(QStringLiteral("a new audio stream did not start within %1 ms")
                                       .arg(alarm::SinkAlarmPlayer::START_LIMIT_MS));
    });
    // NOTE: a moment after start, once the window is up: decoding the file
    // and asking the sound server for its outputs would otherwise delay the
    // window's first showing. An alarm before then does both itself.
    QTimer::singleShot(AUDIO_SET_UP_DELAY_MS, this, [this] {
        if (_closing)
            return;
        _media_devices = new QMediaDevices(this);
        connect(_media_devices, &QMediaDevices::audioOutputsChanged, this,
                &MonitorWindow::_show_sound_state);
        _show_sound_state();
        if (is_regular_file(_sound_path))
            _alarm_sound->load(_sound_path);
    });
}

void MonitorWindow::_on_audio_error(QMediaPlayer::Error, const QString &error_string)
{
    log(QStringLiteral("Audio error: ") + error_string);
}

QUrl MonitorWindow::_alarm_url() const
{
    // NOTE: made absolute for the player: the relative fallback path would give
    // a relative file URL ("file:sound/...") that the media back end cannot open.
    return QUrl::fromLocalFile(QFileInfo(_sound_path).absoluteFilePath());
}

bool MonitorWindow::alarm_sounding() const
{
    if (_sink_alarms && _sink_alarms->sounding())
        return true;
    for (const auto &fallback : _fallback_alarms)
        if (fallback->sounding())
            return true;
    return false;
}

void MonitorWindow::_start_playback()
{
    const bool no_output = QMediaDevices::audioOutputs().isEmpty();
    // NOTE: with no output device listed the media player plays
    // "successfully" into nothing and reports no error; say so, since the
    // alarm may be unheard.
    if (no_output)
        log(QStringLiteral("Audio error: no audio output device available"));
    if (!_alarm_sound->load(_sound_path)) {
        log(QStringLiteral("Audio error: ") + _alarm_sound->error());
        return;
    }
    if (no_output || force_media_player_alarms) {
        _play_through_fallback(no_output ? QStringLiteral("no audio output is listed")
                                         : QStringLiteral("asked for"));
        return;
    }
    _sink_alarms->play(_alarm_sound->pcm(), _alarm_sound->format(),
                       QMediaDevices::defaultAudioOutput());
}

void MonitorWindow::_play_through_fallback(const QString &reason)
{
    if (!_fallback_reasons_logged.contains(reason)) {
        _fallback_reasons_logged << reason;
        log(QStringLiteral("Alarms play through the media player: ") + reason);
    }
    auto fallback = std::make_unique<alarm::FallbackAlarm>(_alarm_url());
    alarm::FallbackAlarm *made = fallback.get();
    connect(made, &alarm::FallbackAlarm::error_occurred, this, &MonitorWindow::_on_audio_error);
    connect(made, &alarm::FallbackAlarm::started, this, [this, made] {
        if (!_fallback_alarms.empty() && _fallback_alarms.back().get() == made) {
            player = made->player();
            audio = made->audio();
            _player_owner = made;
        }
    });
    // A newer alarm, heard, ends the ones before it.
    connect(made, &alarm::FallbackAlarm::heard, this, [this, made] {
        for (const auto &older : _fallback_alarms) {
            if (older.get() == made)
                break;
            older->stop();
        }
        _sink_alarms->stop();
    });
    connect(made, &alarm::FallbackAlarm::finished, this, [this, made] {
        if (_player_owner == made) {
            player = nullptr;
            audio = nullptr;
            _player_owner = nullptr;
        }
        std::erase_if(_fallback_alarms, [made](const auto &f) { return f.get() == made; });
    });
    _fallback_alarms.push_back(std::move(fallback));
}

void MonitorWindow::_stop_alarm()
{
    if (_sink_alarms)
        _sink_alarms->stop();
    for (const auto &fallback : _fallback_alarms)
        fallback->stop();
}

void MonitorWindow::play_alert_sound()
{
    if (!sound_enabled)
        return;
    if (!is_regular_file(_sound_path)) {
        log(QStringLiteral("Alarm missing: ") + _sound_path);
        return;
    }
    _start_playback();
}

void MonitorWindow::test_sound()
{
    log(QStringLiteral("Testing tsunami alarm 5s..."));
    if (!is_regular_file(_sound_path)) {
        log(QStringLiteral("Sound missing: ") + _sound_path);
        return;
    }
    _start_playback();
    // Belongs to no particular playback and is never cancelled: it stops
    // whatever alarm sounds when it fires. NOTE: precise, as a coarse timer
    // may fire up to 5 % (250 ms) early.
    QTimer::singleShot(5000, Qt::PreciseTimer, this, &MonitorWindow::_stop_alarm);
}

void MonitorWindow::toggle_sound()
{
    sound_enabled = !sound_enabled;
    log(QStringLiteral("Sound ") +
        (sound_enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    _show_sound_state();
}

} // namespace swellguard
