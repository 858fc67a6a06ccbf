// SPDX-License-Identifier: MIT
// The alarm: one MP3 file, played for alerts and for five-second tests.
#include "dashboard/app_paths.h"
#include "dashboard/monitor_window.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTimer>
#include <QUrl>

namespace swellguard {

void MonitorWindow::_create_player()
{
    player = std::make_unique<QMediaPlayer>();
    audio = std::make_unique<QAudioOutput>();
    player->setAudioOutput(audio.get());
    connect(player.get(), &QMediaPlayer::errorOccurred, this, &MonitorWindow::_on_audio_error);
}

void MonitorWindow::_on_audio_error(QMediaPlayer::Error, const QString &error_string)
{
    log(QStringLiteral("Audio error: ") + error_string);
}

void MonitorWindow::_start_playback()
{
    // NOTE: with no output device Qt's GStreamer back end plays "successfully"
    // into nothing and reports no error; say so, since the alarm is unheard.
    if (QMediaDevices::audioOutputs().isEmpty())
        log(QStringLiteral("Audio error: no audio output device available"));
    // NOTE: made absolute for the player: the relative fallback path would give
    // a relative file URL ("file:sound/...") that the media back end cannot open.
    // The source is cleared first so that it is really set anew: Qt ignores a
    // source equal to the current one and restarts the kept GStreamer
    // pipeline, which after a stop() now and then plays into silence. A new
    // pipeline costs about a second before the sound is heard; a silent alarm
    // costs more.
    player->setSource(QUrl());
    player->setSource(QUrl::fromLocalFile(QFileInfo(_sound_path).absoluteFilePath()));
    audio->setVolume(1.0f);
    player->play();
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
    // Belongs to no particular playback and is never cancelled.
    QTimer::singleShot(5000, player.get(), &QMediaPlayer::stop);
}

void MonitorWindow::toggle_sound()
{
    sound_enabled = !sound_enabled;
    log(QStringLiteral("Sound ") +
        (sound_enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
}

} // namespace swellguard
