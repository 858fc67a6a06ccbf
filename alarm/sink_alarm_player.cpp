// SPDX-License-Identifier: MIT
#include "alarm/sink_alarm_player.h"

#include <QAudioSink>
#include <QIODevice>

namespace swellguard::alarm {

namespace {

// Sound queued ahead on a sink: what a stall of the owning thread may last
// without a gap.
constexpr qint64 QUEUED_AHEAD_US = 2000000;
// How often a sink is topped up; while a newer alarm waits to be heard, how
// often that is looked at.
constexpr int FEED_MS = 100;
constexpr int HANDOFF_MS = 2;
// After all of its sound has been handed over, a sink whose server does not
// say it has played it is closed this long after it should have.
constexpr qint64 END_GRACE_US = 1000000;

} // namespace

struct SinkAlarmPlayer::Playback {
    // NOTE: a sink is never deleted in place: QAudioSink's PulseAudio
    // destructor processes events. It is stopped (the stream is closed and
    // falls silent at once) and deleted later.
    ~Playback()
    {
        if (sink) {
            sink->stop();
            sink->deleteLater();
        }
    }
    QAudioSink *sink = nullptr;
    QIODevice *device = nullptr;
    QByteArray pcm; // shared with the decoder's, never copied
    qsizetype written = 0;
    qint64 duration_us = 0;
    qint64 queued_ahead = 0; // bytes
    QElapsedTimer since_start;
    bool active = false;
};

SinkAlarmPlayer::SinkAlarmPlayer(QObject *parent) : QObject(parent)
{
    connect(&_timer, &QTimer::timeout, this, &SinkAlarmPlayer::_tick);
    _timer.setTimerType(Qt::PreciseTimer);
}

SinkAlarmPlayer::~SinkAlarmPlayer() = default;

void SinkAlarmPlayer::play(const QByteArray &pcm, const QAudioFormat &format,
                           const QAudioDevice &device)
{
    auto playback = std::make_unique<Playback>();
    playback->pcm = pcm;
    playback->duration_us =
        format.durationForBytes(qint32(std::min<qsizetype>(pcm.size(), INT32_MAX)));
    playback->queued_ahead = format.bytesForDuration(QUEUED_AHEAD_US);
    playback->sink = new QAudioSink(device, format, this);
    playback->sink->setBufferSize(qsizetype(playback->queued_ahead));
    playback->sink->setVolume(1.0);
    ++_sinks_opened;
    playback->since_start.start();
    playback->device = playback->sink->start();
    if (playback->device)
        _feed(*playback);
    _playbacks.push_back(std::move(playback));
    _tick();
}

void SinkAlarmPlayer::stop()
{
    _playbacks.clear();
    _timer.stop();
}

void SinkAlarmPlayer::_feed(Playback &playback)
{
    if (!playback.device || playback.written >= playback.pcm.size())
        return;
    const qsizetype free = playback.sink->bytesFree();
    const qsizetype chunk = std::min(free, playback.pcm.size() - playback.written);
    if (chunk > 0) {
        const qint64 n = playback.device->write(playback.pcm.constData() + playback.written, chunk);
        if (n > 0)
            playback.written += n;
    }
    if (!playback.active && playback.written > 0 && playback.sink->state() == QAudio::ActiveState)
        playback.active = true;
}

void SinkAlarmPlayer::_tick()
{
    // The newest first: it may end the ones before it.
    if (!_playbacks.empty()) {
        Playback &newest = *_playbacks.back();
        _feed(newest);
        if (!newest.active && newest.since_start.elapsed() >= START_LIMIT_MS) {
            _playbacks.pop_back();
            _schedule();
            Q_EMIT did_not_start();
            return;
        }
        // Heard: the server has played some of it. The ones before it stop.
        if (newest.active && _playbacks.size() > 1 && newest.sink->processedUSecs() > 0)
            _playbacks.erase(_playbacks.begin(), _playbacks.end() - 1);
    }
    for (auto it = _playbacks.begin(); it != _playbacks.end();) {
        Playback &playback = **it;
        _feed(playback);
        const bool handed_over = playback.written >= playback.pcm.size();
        const qint64 played = playback.sink->processedUSecs();
        const bool ended = playback.sink->state() == QAudio::StoppedState ||
                           (handed_over && (played >= playback.duration_us ||
                                            playback.since_start.nsecsElapsed() / 1000 >
                                                playback.duration_us + END_GRACE_US));
        // One that never started and has a newer alarm after it is dropped
        // without a word: the newer one is what is to be heard.
        const bool superseded = !playback.active && &playback != _playbacks.back().get() &&
                                playback.since_start.elapsed() >= START_LIMIT_MS;
        if ((ended && playback.active) || superseded)
            it = _playbacks.erase(it);
        else
            ++it;
    }
    _schedule();
}

void SinkAlarmPlayer::_schedule()
{
    if (_playbacks.empty()) {
        _timer.stop();
        return;
    }
    // Quick looks while a newer alarm is still to be heard or to start.
    const Playback &newest = *_playbacks.back();
    const bool waiting = !newest.active || _playbacks.size() > 1;
    const int interval = waiting ? HANDOFF_MS : FEED_MS;
    if (!_timer.isActive() || _timer.interval() != interval)
        _timer.start(interval);
}

} // namespace swellguard::alarm
