// SPDX-License-Identifier: MIT
#pragma once
// PulseAlarmPlayer: plays alarms through the sound server (PulseAudio, or
// PipeWire's pipewire-pulse) with libpulse. One threaded main loop and one
// connection for the life of the object, off the caller's thread: the
// connection is made again a second after the server goes away or while it
// is not there yet (never started by this object), and nothing runs while
// nothing sounds but that wait. Each alarm is a new playback stream fed from
// the loop's own thread, so a stalled caller's thread can neither gap nor
// cut it once it has started. Every stream starts unmuted at full volume,
// whatever the server remembers for the program.
//
// Thread: created, called and destroyed on one thread (the GUI's); its
// signals come to that thread queued.
#include "alarm/sound_source.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct timeval;
struct pa_time_event;
struct pa_mainloop_api;

namespace swellguard::alarm {

class PulseAlarmPlayer : public QObject {
    Q_OBJECT

public:
    explicit PulseAlarmPlayer(QObject *parent = nullptr);
    // Stops every stream, closes the connection and ends the loop's thread.
    ~PulseAlarmPlayer() override;

    // Whether the server answers now: a play() starts at once.
    bool connected() const { return _connected.load(); }
    // Asks for a connection at once where there is none (an alarm waits).
    void reconnect_soon();

    // Starts `source` on a new stream, named by `id` in the signals.
    void play(quint64 id, std::shared_ptr<SoundSource> source);
    // Stops the playback `id` at once (no signal follows for it).
    void stop(quint64 id);
    void stop_all();
    bool sounding() const;
    // Streams made so far, for the tests and benchmarks.
    int streams_opened() const { return _streams_opened.load(); }

    // The loop and connection are shared with whoever else speaks to the
    // server (the output's watch): `ready` is called each time the
    // connection is ready (at once, if it is now), `lost` each time it goes;
    // both on the loop's thread with its lock held. Unset them (empty
    // functions) before what they call goes.
    pa_threaded_mainloop *mainloop() const { return _loop; }
    void set_context_listener(std::function<void(pa_context *)> ready, std::function<void()> lost);

Q_SIGNALS:
    void connected_changed(bool connected);
    // The server has begun to play the playback: its sound is on the sink.
    void heard(quint64 id);
    // The playback has played to its end, or failed (`error` says why).
    void ended(quint64 id, const QString &error);

private:
    struct Playback;
    static void _on_context_state(pa_context *context, void *self);
    static void _on_retry(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void _on_stream_state(pa_stream *stream, void *playback);
    static void _on_stream_write(pa_stream *stream, std::size_t bytes, void *playback);
    static void _on_stream_started(pa_stream *stream, void *playback);
    static void _on_drained(pa_stream *stream, int success, void *playback);
    void _connect();
    void _schedule_retry(int ms);
    // With the loop's lock held: the playback ends (said when `error` is
    // not null) and is gone.
    void _end(quint64 id, const QString *error);
    void _reap();

    pa_threaded_mainloop *_loop = nullptr;
    pa_context *_context = nullptr;
    pa_time_event *_retry = nullptr;
    std::map<quint64, std::unique_ptr<Playback>> _playbacks; // under the loop's lock
    std::vector<pa_stream *> _closed; // disconnected, to be released outside their callbacks
    std::atomic<bool> _connected{false};
    std::atomic<int> _streams_opened{0};
    bool _closing = false;
    std::function<void(pa_context *)> _on_ready; // under the loop's lock
    std::function<void()> _on_lost;
};

} // namespace swellguard::alarm
