// SPDX-License-Identifier: MIT
#pragma once
// SinkAlarmPlayer: plays decoded alarms, each on a new QAudioSink of its own
// opened on the output given, in push mode. A sink is fed from the PCM in
// memory with two seconds queued ahead, so a stall of the thread that owns
// it leaves no gap, and it is deleted when its sound ends or is stopped.
// A newer alarm starts at once on its own sink; the older stops the moment
// the newer is heard. Nothing runs while nothing sounds.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QAudioSink;
class QIODevice;

namespace swellguard::alarm {

class SinkAlarmPlayer : public QObject {
    Q_OBJECT

public:
    explicit SinkAlarmPlayer(QObject *parent = nullptr);
    ~SinkAlarmPlayer() override;

    // A sink that has taken no sound this long after it was opened is given up.
    static constexpr int START_LIMIT_MS = 200;

    // Starts `pcm` (in `format`) on a new sink opened on `device`.
    void play(const QByteArray &pcm, const QAudioFormat &format, const QAudioDevice &device);
    // Stops and deletes every sink.
    void stop();
    // Whether an alarm sounds (or is starting) on a sink.
    bool sounding() const { return !_playbacks.empty(); }
    // Sinks opened so far, for the tests and benchmarks.
    int sinks_opened() const { return _sinks_opened; }

Q_SIGNALS:
    // The newest sink was not active within START_LIMIT_MS; it is gone.
    void did_not_start();

private:
    struct Playback;
    void _tick();
    void _feed(Playback &playback);
    void _schedule();

    std::vector<std::unique_ptr<Playback>> _playbacks; // oldest first
    QTimer _timer;                                     // runs only while a sink is open
    int _sinks_opened = 0;
};

} // namespace swellguard::alarm
