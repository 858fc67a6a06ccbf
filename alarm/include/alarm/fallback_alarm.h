// SPDX-License-Identifier: MIT
#pragma once
// FallbackAlarm: one alarm played by a new QMediaPlayer and QAudioOutput,
// for when no audio sink can play it. The player, its output and the media
// back end's loading of the file live on a thread of their own, so a back
// end that gets stuck loading holds up that thread alone, never the caller's.
// The thread ends with the playback.
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

class QAudioOutput;
class QThread;

namespace swellguard::alarm {

class FallbackPlayback;

class FallbackAlarm : public QObject {
    Q_OBJECT

public:
    // Starts `alarm` at full volume on a thread of its own.
    explicit FallbackAlarm(const QUrl &alarm, QObject *parent = nullptr);
    // Stops the playback. A thread still stuck in the back end a second
    // later is left to end on its own: nothing of it refers to this object.
    ~FallbackAlarm() override;

    // Asks the playback to stop; sounding() is false from here on.
    void stop();
    // Whether the playback is still to end or be stopped.
    bool sounding() const { return !_stop_asked && !_ended; }
    // The file handed to the player.
    const QUrl &source() const { return _source; }
    // The playback's player and output, on their own thread: for comparing
    // only; null before they exist and after the playback.
    QMediaPlayer *player() const { return _player; }
    QAudioOutput *audio() const { return _audio; }

Q_SIGNALS:
    // From the player's errorOccurred.
    void error_occurred(QMediaPlayer::Error error, const QString &error_string);
    // The player and its output exist (player() and audio() are set).
    void started();
    // The player's position has moved: the sound has begun.
    void heard();
    // The playback and its thread have ended.
    void finished();

private:
    QUrl _source;
    QThread *_thread = nullptr;
    FallbackPlayback *_playback = nullptr; // lives on _thread, deleted as it ends
    QMediaPlayer *_player = nullptr;
    QAudioOutput *_audio = nullptr;
    bool _stop_asked = false;
    bool _ended = false;
};

} // namespace swellguard::alarm
