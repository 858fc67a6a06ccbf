// SPDX-License-Identifier: MIT
// The alarm: one MP3 file, played for alerts and for five-second tests.
#include "alarm_standby.h"
#include "dashboard/app_paths.h"
#include "dashboard/monitor_window.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace swellguard {

AlarmStandby::AlarmStandby(MonitorWindow &window) : _window(window)
{
    _player = std::make_unique<QMediaPlayer>();
    _audio = std::make_unique<QAudioOutput>();
    _player->setAudioOutput(_audio.get());
    QObject::connect(_player.get(), &QMediaPlayer::errorOccurred, &_window,
                     &MonitorWindow::_on_audio_error);
}

AlarmStandby::~AlarmStandby()
{
    // Nothing that fires later reaches a standby that is gone.
    QObject::disconnect(_warm_up);
    QObject::disconnect(_handoff);
}

void AlarmStandby::warm_up(const QUrl &alarm)
{
    // Loads the file once, silently, on the player that is not in use, and
    // tears the pipeline down again: the media back end's plugins and the
    // sound server's connection are then ready, and the first alarm after
    // start is as quick to be heard as any later one.
    _warm_up = QObject::connect(_player.get(), &QMediaPlayer::mediaStatusChanged, &_window,
                                [this](QMediaPlayer::MediaStatus status) {
                                    if (status == QMediaPlayer::LoadedMedia ||
                                        status == QMediaPlayer::InvalidMedia)
                                        release();
                                });
    _player->setSource(alarm);
}

void AlarmStandby::play(const QUrl &alarm)
{
    // NOTE: every playback gets a new media pipeline, never a replay of one
    // that has played: Qt ignores a source equal to the current one and
    // restarts the kept GStreamer pipeline, which after a stop() now and then
    // plays into silence. (A pipeline loaded ahead of time does not help: a
    // prerolled PulseAudio stream left waiting loses as much of the start of
    // the sound as it waited.) The two players take turns, so the one that
    // played last is torn down off this path.
    // An alarm that is still sounding goes on until the newest one runs, so a
    // burst of alerts leaves no silence.
    std::unique_ptr<QMediaPlayer> &player = _window.player;
    if (_handoff) {
        // The alarm before this one has not been heard yet, and the one
        // before that still sounds: that one plays on, and this one takes
        // the unheard one's place.
        QObject::disconnect(_handoff);
        player->stop();
        player->setSource(QUrl());
    } else {
        release();
        std::swap(player, _player);
        std::swap(_window.audio, _audio);
    }
    player->setSource(alarm);
    _window.audio->setVolume(1.0f);
    player->play();
    if (_player->playbackState() == QMediaPlayer::PlayingState) {
        _handoff = QObject::connect(player.get(), &QMediaPlayer::positionChanged, &_window,
                                    [this](qint64 position) {
                                        if (position > 0)
                                            release();
                                    });
    } else {
        release();
    }
}

void AlarmStandby::release()
{
    QObject::disconnect(_warm_up);
    QObject::disconnect(_handoff);
    _player->stop();
    _player->setSource(QUrl());
}

void MonitorWindow::_create_player()
{
    player = std::make_unique<QMediaPlayer>();
    audio = std::make_unique<QAudioOutput>();
    player->setAudioOutput(audio.get());
    connect(player.get(), &QMediaPlayer::errorOccurred, this, &MonitorWindow::_on_audio_error);

    _standby = std::make_unique<AlarmStandby>(*this);
    QTimer::singleShot(0, this, [this] {
        if (!_closing && is_regular_file(_sound_path))
            _standby->warm_up(_alarm_url());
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

void MonitorWindow::_start_playback()
{
    // NOTE: with no output device Qt's GStreamer back end plays "successfully"
    // into nothing and reports no error; say so, since the alarm is unheard.
    if (QMediaDevices::audioOutputs().isEmpty())
        log(QStringLiteral("Audio error: no audio output device available"));
    _standby->play(_alarm_url());
}

void MonitorWindow::_stop_alarm()
{
    player->stop();
    _standby->release();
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
    // whatever the player plays when it fires.
    QTimer::singleShot(5000, this, &MonitorWindow::_stop_alarm);
}

void MonitorWindow::toggle_sound()
{
    sound_enabled = !sound_enabled;
    log(QStringLiteral("Sound ") +
        (sound_enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    _show_sound_state();
}

} // namespace swellguard
