// SPDX-License-Identifier: MIT
#include "alarm/fallback_alarm.h"

#include <QAudioOutput>
#include <QThread>

#include <utility>

namespace swellguard::alarm {

// What runs on the playback's thread: the player and its output, made,
// played and deleted there. It knows nothing of the FallbackAlarm that
// started it and speaks to it by queued signals only, which Qt drops once
// their receiver is gone; so a thread that outlives its FallbackAlarm (stuck
// in the back end) touches nothing that has been freed.
class FallbackPlayback : public QObject {
    Q_OBJECT

public:
    explicit FallbackPlayback(const QUrl &source) : _source(source) {}

    void start()
    {
        _player = new QMediaPlayer(this);
        _audio = new QAudioOutput(this);
        _player->setAudioOutput(_audio);
        Q_EMIT started(_player, _audio);
        connect(_player, &QMediaPlayer::errorOccurred, this, &FallbackPlayback::error_occurred);
        connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
            if (position > 0) {
                Q_EMIT heard();
                disconnect(_player, &QMediaPlayer::positionChanged, this, nullptr);
            }
        });
        connect(_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState state) {
                    // NOTE: queued: the player is deleted there, never inside
                    // its own signal.
                    if (state == QMediaPlayer::StoppedState)
                        QMetaObject::invokeMethod(this, &FallbackPlayback::end,
                                                  Qt::QueuedConnection);
                });
        _player->setSource(_source);
        _audio->setVolume(1.0f);
        _player->play();
        if (_player->playbackState() != QMediaPlayer::PlayingState)
            end();
    }

    void end()
    {
        // NOTE: deleted here, on their own thread, while its event dispatcher
        // (which the back end's bus watch uses) still runs: never by the
        // owner of the thread after it has finished.
        if (_player) {
            _player->disconnect(this);
            _player->stop();
            delete std::exchange(_player, nullptr); // before the output it plays to
        }
        delete std::exchange(_audio, nullptr);
        QThread::currentThread()->quit();
    }

Q_SIGNALS:
    void started(QMediaPlayer *player, QAudioOutput *audio);
    void error_occurred(QMediaPlayer::Error error, const QString &error_string);
    void heard();

private:
    const QUrl _source;
    QMediaPlayer *_player = nullptr;
    QAudioOutput *_audio = nullptr;
};

FallbackAlarm::FallbackAlarm(const QUrl &alarm, QObject *parent) : QObject(parent), _source(alarm)
{
    _thread = new QThread; // no parent: it may outlive this object (below)
    _thread->setObjectName(QStringLiteral("alarm media player"));
    _playback = new FallbackPlayback(_source);
    _playback->moveToThread(_thread);
    connect(_playback, &FallbackPlayback::started, this,
            [this](QMediaPlayer *player, QAudioOutput *audio) {
                if (_ended)
                    return;
                _player = player;
                _audio = audio;
                Q_EMIT started();
            });
    connect(_playback, &FallbackPlayback::error_occurred, this, &FallbackAlarm::error_occurred);
    connect(_playback, &FallbackPlayback::heard, this, &FallbackAlarm::heard);
    connect(_thread, &QThread::finished, this, [this] {
        // The thread has run its last, and its player and output went with
        // it: its playback goes here, where a stop() may still have posted
        // to it (a posted call to a deleted object goes with the object).
        _ended = true;
        _player = nullptr;
        _audio = nullptr;
        delete std::exchange(_playback, nullptr);
        _thread->deleteLater();
        _thread = nullptr;
        Q_EMIT finished();
    });
    // Started by the thread itself as it begins.
    connect(_thread, &QThread::started, _playback, &FallbackPlayback::start, Qt::DirectConnection);
    _thread->start();
}

FallbackAlarm::~FallbackAlarm()
{
    if (!_thread)
        return;
    disconnect(_thread, nullptr, this, nullptr);
    stop();
    if (_thread->wait(1000)) {
        delete _playback;
        delete _thread;
        return;
    }
    // NOTE: stuck in the media back end's loading, which nothing can
    // interrupt: the thread and its playback end on their own when it comes
    // back (the stop asked for is waiting there), or with the process.
    connect(_thread, &QThread::finished, _playback, &QObject::deleteLater);
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
}

void FallbackAlarm::stop()
{
    _stop_asked = true;
    if (_playback)
        QMetaObject::invokeMethod(_playback, &FallbackPlayback::end, Qt::QueuedConnection);
}

} // namespace swellguard::alarm

#include "fallback_alarm.moc"
