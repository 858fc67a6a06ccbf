// SPDX-License-Identifier: MIT
#include "alarm/pulse_alarm_player.h"

#include <pulse/pulseaudio.h>

#include <sys/time.h>

namespace swellguard::alarm {

namespace {

// Sound handed to the server ahead of what it plays.
constexpr pa_usec_t QUEUED_AHEAD_US = 2000000;
// Sound the server needs before it starts a stream: small, for a quick onset.
constexpr pa_usec_t START_AFTER_US = 10000;
// How long after the server went away (or did not answer) a connection is
// tried again: the output's watch says within a second that it is back.
constexpr int RETRY_MS = 500;

// What names the program to the sound server and the desktop's mixer.
void name_the_program(pa_proplist *props)
{
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Swellguard");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.tremvale.Swellguard");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "org.tremvale.Swellguard");
}

struct Lock {
    explicit Lock(pa_threaded_mainloop *main_loop) : loop(main_loop)
    {
        pa_threaded_mainloop_lock(loop);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop *loop;
};

} // namespace

struct PulseAlarmPlayer::Playback {
    PulseAlarmPlayer *player = nullptr;
    quint64 id = 0;
    pa_stream *stream = nullptr;
    std::shared_ptr<SoundSource> source;
    bool heard = false;
    bool input_done = false;
};

PulseAlarmPlayer::PulseAlarmPlayer(QObject *parent) : QObject(parent)
{
    _loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(_loop, "alarm sound");
    pa_threaded_mainloop_start(_loop);
    Lock lock(_loop);
    _connect();
}

PulseAlarmPlayer::~PulseAlarmPlayer()
{
    {
        Lock lock(_loop);
        _closing = true;
        while (!_playbacks.empty())
            _end(_playbacks.begin()->first, nullptr);
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(_loop);
        if (_retry)
            api->time_free(std::exchange(_retry, nullptr));
        if (_context) {
            pa_context_set_state_callback(_context, nullptr, nullptr);
            pa_context_disconnect(_context);
        }
    }
    pa_threaded_mainloop_stop(_loop);
    _reap();
    if (_context)
        pa_context_unref(std::exchange(_context, nullptr));
    pa_threaded_mainloop_free(std::exchange(_loop, nullptr));
}

void PulseAlarmPlayer::_connect()
{
    pa_proplist *props = pa_proplist_new();
    name_the_program(props);
    _context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(_loop), "Swellguard", props);
    pa_proplist_free(props);
    if (!_context) {
        _schedule_retry(RETRY_MS);
        return;
    }
    pa_context_set_state_callback(_context, &PulseAlarmPlayer::_on_context_state, this);
    // NOTE: never starts a server of its own: the user's session runs it,
    // and one started here would play to no output the user knows of.
    if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        pa_context_set_state_callback(_context, nullptr, nullptr);
        pa_context_unref(std::exchange(_context, nullptr));
        _schedule_retry(RETRY_MS);
    }
}

void PulseAlarmPlayer::_schedule_retry(int ms)
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(_loop);
    struct timeval when {};
    gettimeofday(&when, nullptr);
    pa_timeval_add(&when, pa_usec_t(ms) * PA_USEC_PER_MSEC);
    if (_retry)
        api->time_restart(_retry, &when);
    else
        _retry = api->time_new(api, &when, &PulseAlarmPlayer::_on_retry, this);
}

void PulseAlarmPlayer::_on_retry(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                                 void *self)
{
    auto *player = static_cast<PulseAlarmPlayer *>(self);
    api->time_free(event);
    player->_retry = nullptr;
    player->_reap();
    if (player->_context)
        pa_context_unref(std::exchange(player->_context, nullptr));
    if (!player->_closing)
        player->_connect();
}

void PulseAlarmPlayer::reconnect_soon()
{
    Lock lock(_loop);
    // Only while the next try waits: a connection under way is let be.
    if (_retry)
        _schedule_retry(0);
}

void PulseAlarmPlayer::_on_context_state(pa_context *context, void *self)
{
    auto *player = static_cast<PulseAlarmPlayer *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        player->_connected = true;
        Q_EMIT player->connected_changed(true);
        if (player->_on_ready)
            player->_on_ready(context);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        pa_context_set_state_callback(context, nullptr, nullptr);
        const bool was = player->_connected.exchange(false);
        // The streams went with the connection.
        const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        while (!player->_playbacks.empty())
            player->_end(player->_playbacks.begin()->first, &error);
        if (was)
            Q_EMIT player->connected_changed(false);
        if (player->_on_lost)
            player->_on_lost();
        // Released by the retry, outside its own callback.
        if (!player->_closing)
            player->_schedule_retry(RETRY_MS);
        break;
    }
    default:
        break;
    }
}

void PulseAlarmPlayer::set_context_listener(std::function<void(pa_context *)> ready,
                                            std::function<void()> lost)
{
    Lock lock(_loop);
    _on_ready = std::move(ready);
    _on_lost = std::move(lost);
    // A connection under way is let say how it went; one that is not
    // there is said at once.
    const pa_context_state_t state =
        _context ? pa_context_get_state(_context) : PA_CONTEXT_TERMINATED;
    if (state == PA_CONTEXT_READY) {
        if (_on_ready)
            _on_ready(_context);
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        if (_on_lost)
            _on_lost();
    }
}

void PulseAlarmPlayer::play(quint64 id, std::shared_ptr<SoundSource> source)
{
    Lock lock(_loop);
    _reap();
    const QString no_server = tr("the sound server does not answer");
    if (!source || !_context || pa_context_get_state(_context) != PA_CONTEXT_READY) {
        QMetaObject::invokeMethod(
            this, [this, id, no_server] { Q_EMIT ended(id, no_server); }, Qt::QueuedConnection);
        return;
    }
    pa_sample_spec sample_spec{};
    sample_spec.format = PA_SAMPLE_S16LE;
    sample_spec.rate = std::uint32_t(source->rate());
    sample_spec.channels = std::uint8_t(source->channels());
    pa_proplist *props = pa_proplist_new();
    name_the_program(props);
    // NOTE: "event" is libpulse's role for sounds that tell of something
    // that happened (its other roles are media, calls, accessibility and
    // tests); WirePlumber keys its restore rules by role alone.
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Tsunami alarm");
    pa_stream *stream =
        pa_stream_new_with_proplist(_context, "Tsunami alarm", &sample_spec, nullptr, props);
    pa_proplist_free(props);
    if (!stream) {
        const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(_context)));
        QMetaObject::invokeMethod(
            this, [this, id, error] { Q_EMIT ended(id, error); }, Qt::QueuedConnection);
        return;
    }
    auto playback = std::make_unique<Playback>();
    playback->player = this;
    playback->id = id;
    playback->stream = stream;
    playback->source = std::move(source);
    Playback *p = playback.get();
    _playbacks[id] = std::move(playback);
    ++_streams_opened;
    pa_stream_set_state_callback(stream, &PulseAlarmPlayer::_on_stream_state, p);
    pa_stream_set_write_callback(stream, &PulseAlarmPlayer::_on_stream_write, p);
    pa_stream_set_started_callback(stream, &PulseAlarmPlayer::_on_stream_started, p);

    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(QUEUED_AHEAD_US, &sample_spec));
    attr.prebuf = std::uint32_t(pa_usec_to_bytes(START_AFTER_US, &sample_spec));
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    // A volume or mute the server remembers for the program never silences
    // an alarm: each stream starts unmuted at full stream volume.
    pa_cvolume volume;
    pa_cvolume_set(&volume, sample_spec.channels, PA_VOLUME_NORM);
    if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_START_UNMUTED, &volume,
                                   nullptr) < 0) {
        const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(_context)));
        _end(id, &error);
    }
}

void PulseAlarmPlayer::stop(quint64 id)
{
    Lock lock(_loop);
    if (_playbacks.count(id))
        _end(id, nullptr);
    _reap();
}

void PulseAlarmPlayer::stop_all()
{
    Lock lock(_loop);
    while (!_playbacks.empty())
        _end(_playbacks.begin()->first, nullptr);
    _reap();
}

bool PulseAlarmPlayer::sounding() const
{
    Lock lock(_loop);
    return !_playbacks.empty();
}

void PulseAlarmPlayer::_end(quint64 id, const QString *error)
{
    const auto it = _playbacks.find(id);
    if (it == _playbacks.end())
        return;
    pa_stream *stream = it->second->stream;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_started_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY ||
        pa_stream_get_state(stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(stream);
    // NOTE: released later, never inside a callback of its own.
    _closed.push_back(stream);
    _playbacks.erase(it);
    if (error)
        Q_EMIT ended(id, *error);
    if (!_closing)
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(_loop),
            [](pa_mainloop_api *, void *self) { static_cast<PulseAlarmPlayer *>(self)->_reap(); },
            this);
}

void PulseAlarmPlayer::_reap()
{
    for (pa_stream *stream : _closed)
        pa_stream_unref(stream);
    _closed.clear();
}

void PulseAlarmPlayer::_on_stream_state(pa_stream *stream, void *data)
{
    auto *p = static_cast<Playback *>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
        return;
    const QString error =
        QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
    p->player->_end(p->id, &error);
}

void PulseAlarmPlayer::_on_stream_write(pa_stream *stream, std::size_t bytes, void *data)
{
    auto *p = static_cast<Playback *>(data);
    while (bytes > 0 && !p->input_done) {
        void *buffer = nullptr;
        std::size_t room = bytes;
        if (pa_stream_begin_write(stream, &buffer, &room) < 0 || !buffer || room == 0)
            return;
        const std::size_t got = p->source->read(buffer, std::min(room, bytes));
        if (got == 0) {
            pa_stream_cancel_write(stream);
            p->input_done = true;
            pa_operation *drain =
                pa_stream_drain(stream, &PulseAlarmPlayer::_on_drained, p->player);
            if (drain)
                pa_operation_unref(drain);
            return;
        }
        pa_stream_write(stream, buffer, got, nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= std::min(bytes, got);
    }
}

void PulseAlarmPlayer::_on_stream_started(pa_stream *, void *data)
{
    auto *p = static_cast<Playback *>(data);
    if (p->heard)
        return;
    p->heard = true;
    Q_EMIT p->player->heard(p->id);
}

void PulseAlarmPlayer::_on_drained(pa_stream *stream, int, void *self)
{
    // NOTE: the playback may have been stopped while its drain was under
    // way: it is looked up by its stream, never read where it was.
    auto *player = static_cast<PulseAlarmPlayer *>(self);
    for (const auto &[id, playback] : player->_playbacks) {
        if (playback->stream != stream)
            continue;
        const QString error = playback->source->error();
        player->_end(id, &error);
        return;
    }
}

} // namespace swellguard::alarm
