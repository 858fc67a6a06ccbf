// SPDX-License-Identifier: MIT
#include "alarm/fallback_alarm.h"

#include <QAudioOutput>
#include <QThread>

#include <mutex>

namespace swellguard::alarm {

namespace {

// NOTE: held while a call is posted to a playback's thread and taken first
// thing there. Qt's posted-event list orders the two already, but inside Qt,
// where a thread sanitizer does not see it; this mutex shows the ordering.
std::mutex posting;

} // namespace

FallbackAlarm::FallbackAlarm(const QUrl &alarm, QObject *parent) : QObject(parent), _source(alarm)
{
    _thread = new QThread; // no parent: it may outlive this object (below)
    _thread->setObjectName(QStringLiteral("alarm media player"));
    _context = new QObject;
    _context->moveToThread(_thread);
    connect(_thread, &QThread::finished, this, [this] {
        // The thread has run its last: what lived on it goes here.
        _ended = true;
        delete _context;
        _context = nullptr;
        _thread->deleteLater();
        _thread = nullptr;
        Q_EMIT finished();
    });
    // Started by the thread itself as it begins.
    connect(
        _thread, &QThread::started, _context, [this] { _start_in_thread(); }, Qt::DirectConnection);
    _thread->start();
}

FallbackAlarm::~FallbackAlarm()
{
    if (!_thread)
        return;
    disconnect(_thread, nullptr, this, nullptr);
    stop();
    if (!_thread->wait(1000)) {
        // NOTE: stuck in the media back end's loading, which nothing can
        // interrupt: the thread, its context and the player are left to the
        // end of the process rather than destroyed while it runs.
        return;
    }
    delete _context;
    delete _thread;
}

void FallbackAlarm::stop()
{
    _stop_asked = true;
    if (!_thread)
        return;
    const std::lock_guard lock(posting);
    QMetaObject::invokeMethod(
        _context,
        [this] {
            {
                const std::lock_guard ordered(posting);
            }
            _end_in_thread();
        },
        Qt::QueuedConnection);
}

void FallbackAlarm::_start_in_thread()
{
    auto *player = new QMediaPlayer(_context);
    auto *audio = new QAudioOutput(_context);
    player->setAudioOutput(audio);
    _player = player;
    _audio = audio;
    Q_EMIT started();
    connect(player, &QMediaPlayer::errorOccurred, this, &FallbackAlarm::error_occurred);
    connect(player, &QMediaPlayer::positionChanged, _context, [this](qint64 position) {
        if (position > 0) {
            Q_EMIT heard();
            disconnect(_player.load(), &QMediaPlayer::positionChanged, _context, nullptr);
        }
    });
    connect(player, &QMediaPlayer::playbackStateChanged, _context,
            [this](QMediaPlayer::PlaybackState state) {
                // NOTE: queued: the player is deleted there, never inside its
                // own signal.
                if (state == QMediaPlayer::StoppedState)
                    QMetaObject::invokeMethod(
                        _context, [this] { _end_in_thread(); }, Qt::QueuedConnection);
            });
    player->setSource(_source);
    audio->setVolume(1.0f);
    player->play();
    if (player->playbackState() != QMediaPlayer::PlayingState)
        _end_in_thread();
}

void FallbackAlarm::_end_in_thread()
{
    QMediaPlayer *player = _player.exchange(nullptr);
    QAudioOutput *audio = _audio.exchange(nullptr);
    // NOTE: deleted here, on their own thread, while its event dispatcher
    // (which the back end's bus watch uses) still runs: never by the owner
    // of the thread after it has finished.
    if (player) {
        player->disconnect(_context);
        player->stop();
        delete player; // before the output it plays to
    }
    delete audio;
    QThread::currentThread()->quit();
}

} // namespace swellguard::alarm
