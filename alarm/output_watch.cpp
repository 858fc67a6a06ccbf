// SPDX-License-Identifier: MIT
#include "alarm/output_watch.h"

#include <QMetaObject>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace swellguard::alarm {

namespace {

// PulseAudio's stand-in sink where there is no sound card (PipeWire's too).
constexpr const char *STAND_IN_SINK = "auto_null";

int percent_of(const pa_cvolume &volume)
{
    return int(std::lround(double(pa_cvolume_max(&volume)) * 100.0 / PA_VOLUME_NORM));
}

QString quoted(const std::string &description)
{
    return u'"' + QString::fromStdString(description) + u'"';
}

} // namespace

// Everything here but the constructor's and destructor's work runs on the
// loop's thread, or with the loop locked.
struct OutputWatch::Loop {
    OutputWatch *watch = nullptr;
    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    bool own = true; // the loop and context are the watch's own
    pa_time_event *retry = nullptr;

    // The default output as seen last.
    bool sink_known = false;
    std::string sink_name, sink_description;
    bool sink_muted = false;
    pa_cvolume sink_volume{};
    // What was said last: the output's part and the own streams' part are
    // asked for apart.
    OutputState said;
    // The program's own streams (this connection's sink inputs), gathered
    // as the server lists them.
    struct Stream {
        uint32_t index = 0;
        bool muted = false;
        pa_cvolume volume{};
    };
    std::vector<Stream> streams, listing;

    // What holds changed, to be set back.
    int holds = 0;
    struct Applied {
        std::string sink, description;
        bool unmuted = false;
        bool raised = false;
        pa_cvolume old_volume{}, set_volume{};
    };
    std::optional<Applied> applied;

    // The questions asked of the server whose answers are still to come:
    // their callbacks are this object's.
    std::vector<pa_operation *> asked;
    std::size_t let_go_at = 16;
    // One question about the output, and one about the streams, at a time:
    // a change told while one is under way is asked about once it is
    // answered. A flood of changes would otherwise keep the loop's thread
    // (and its lock, which an alarm's start takes) busy asking.
    bool asking_output = false, output_again = false;
    bool asking_streams = false, streams_again = false;

    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(mainloop); }

    // Keeps `op` until its answer has come, or until the watch goes.
    // NOTE: those answered are let go only when the list has doubled since
    // the last time: a flood of changes (a volume slider dragged, a server
    // slow to answer) then costs no more than the questions themselves.
    void track(pa_operation *op)
    {
        if (!op)
            return;
        if (asked.size() >= let_go_at) {
            std::erase_if(asked, [](pa_operation *done) {
                if (pa_operation_get_state(done) == PA_OPERATION_RUNNING)
                    return false;
                pa_operation_unref(done);
                return true;
            });
            let_go_at = std::max<std::size_t>(16, asked.size() * 2);
        }
        asked.push_back(op);
    }

    // NOTE: on a shared connection the answers to questions asked would
    // still come after the watch has gone, and call into freed memory:
    // what is outstanding is cancelled, which drops its callback.
    void cancel_asked()
    {
        for (pa_operation *op : asked) {
            if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        asked.clear();
    }

    void connect()
    {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Swellguard");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.tremvale.Swellguard");
        context = pa_context_new_with_proplist(api(), "Swellguard", props);
        pa_proplist_free(props);
        if (!context) {
            schedule_retry();
            return;
        }
        pa_context_set_state_callback(context, &Loop::on_state, this);
        // NOTE: no autospawn: a monitor starts no sound server of its own,
        // which would only hide that the desktop has none.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    void drop_context()
    {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void schedule_retry()
    {
        if (retry)
            return;
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(RECONNECT_MS) * PA_USEC_PER_MSEC);
        retry = api()->time_new(api(), &when, &Loop::on_retry, this);
    }

    static void on_retry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
    {
        auto *loop = static_cast<Loop *>(self);
        api->time_free(event);
        loop->retry = nullptr;
        loop->drop_context();
        loop->connect();
    }

    static void on_state(pa_context *context, void *self)
    {
        auto *loop = static_cast<Loop *>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            loop->ready();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // NOTE: the context is dropped by the retry, outside its own
            // callback.
            loop->lost();
            break;
        default:
            break;
        }
    }

    void ready()
    {
        asking_output = output_again = asking_streams = streams_again = false;
        pa_context_set_subscribe_callback(context, &Loop::on_event, this);
        if (pa_operation *op = pa_context_subscribe(
                context,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                       PA_SUBSCRIPTION_MASK_SINK_INPUT),
                nullptr, nullptr))
            pa_operation_unref(op);
        ask();
        ask_streams();
    }

    void lost()
    {
        asking_output = output_again = asking_streams = streams_again = false;
        sink_known = false;
        applied.reset(); // a new server knows nothing of it
        streams.clear();
        said = OutputState{};
        watch->_report(said);
        if (own)
            schedule_retry();
    }

    static void on_event(pa_context *, pa_subscription_event_type_t type, uint32_t, void *self)
    {
        auto *loop = static_cast<Loop *>(self);
        // A stream added, gone or changed in the mixer: the own ones again.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            loop->ask_streams();
            return;
        }
        // Any change of the server (its default output) or of a sink (mute,
        // volume, one added or gone): ask again.
        loop->ask();
    }

    void ask_streams()
    {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        if (asking_streams) {
            streams_again = true;
            return;
        }
        pa_operation *op = pa_context_get_sink_input_info_list(context, &Loop::on_stream, this);
        asking_streams = op != nullptr;
        track(op);
    }

    void streams_answered()
    {
        asking_streams = false;
        if (std::exchange(streams_again, false))
            ask_streams();
    }

    static void on_stream(pa_context *context, const pa_sink_input_info *info, int eol, void *self)
    {
        auto *loop = static_cast<Loop *>(self);
        if (eol == 0 && info) {
            if (info->client == pa_context_get_index(context))
                loop->listing.push_back({info->index, bool(info->mute), info->volume});
            return;
        }
        loop->streams = std::exchange(loop->listing, {});
        loop->streams_answered();
        bool muted = !loop->streams.empty();
        int loudest = loop->streams.empty() ? 100 : 0;
        for (const Stream &stream : loop->streams) {
            if (stream.muted)
                continue;
            muted = false;
            loudest = std::max(loudest, percent_of(stream.volume));
        }
        loop->said.stream_muted = muted;
        loop->said.stream_volume_percent = loudest;
        // Said with the output's part, once the server has told it.
        if (loop->said.server)
            loop->watch->_report(loop->said);
        if (loop->holds > 0)
            loop->apply_to_streams();
    }

    // For as long as a hold lasts: an own stream muted or turned down in the
    // mixer is unmuted, or raised to 50 %. Nothing is set back: the stream
    // ends with its alarm, and the next one starts unmuted at full volume.
    void apply_to_streams()
    {
        if (!context)
            return;
        for (Stream &stream : streams) {
            if (stream.muted) {
                if (pa_operation *op =
                        pa_context_set_sink_input_mute(context, stream.index, 0, nullptr, nullptr))
                    pa_operation_unref(op);
                stream.muted = false;
                watch->_note(OutputWatch::tr("Alarm: Swellguard's alarm stream was muted in the "
                                             "sound settings: unmuted while the alarm sounds"));
            }
            if (percent_of(stream.volume) < 50) {
                const int was = percent_of(stream.volume);
                pa_cvolume_scale(&stream.volume, PA_VOLUME_NORM / 2);
                if (pa_operation *op = pa_context_set_sink_input_volume(
                        context, stream.index, &stream.volume, nullptr, nullptr))
                    pa_operation_unref(op);
                watch->_note(OutputWatch::tr("Alarm: Swellguard's alarm stream was at %1 % in the "
                                             "sound settings: raised to 50 % while the alarm "
                                             "sounds")
                                 .arg(was));
            }
        }
    }

    void ask()
    {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        if (asking_output) {
            output_again = true;
            return;
        }
        pa_operation *op = pa_context_get_server_info(context, &Loop::on_server, this);
        asking_output = op != nullptr;
        track(op);
    }

    void output_answered()
    {
        asking_output = false;
        if (std::exchange(output_again, false))
            ask();
    }

    static void on_server(pa_context *context, const pa_server_info *info, void *self)
    {
        auto *loop = static_cast<Loop *>(self);
        if (!info || !info->default_sink_name || !*info->default_sink_name) {
            loop->sink_known = false;
            loop->report_no_output();
            loop->output_answered();
            return;
        }
        pa_operation *op = pa_context_get_sink_info_by_name(context, info->default_sink_name,
                                                            &Loop::on_sink, self);
        loop->track(op);
        if (!op)
            loop->output_answered();
    }

    static void on_sink(pa_context *, const pa_sink_info *info, int eol, void *self)
    {
        auto *loop = static_cast<Loop *>(self);
        if (eol < 0) {
            // The default output named a moment ago is gone.
            loop->sink_known = false;
            loop->report_no_output();
            loop->output_answered();
            return;
        }
        if (!info) {
            loop->output_answered(); // the end of the list
            return;
        }
        loop->sink_known = true;
        loop->sink_name = info->name ? info->name : "";
        loop->sink_description = info->description ? info->description : loop->sink_name;
        loop->sink_muted = info->mute;
        loop->sink_volume = info->volume;
        OutputState &state = loop->said;
        state.server = true;
        state.has_output = true;
        state.sink_name = QString::fromStdString(loop->sink_name);
        state.sink_description = QString::fromStdString(loop->sink_description);
        state.dummy = loop->sink_name == STAND_IN_SINK;
        state.muted = info->mute;
        state.volume_percent = percent_of(info->volume);
        loop->watch->_report(state);
        if (loop->holds > 0 && !loop->applied)
            loop->apply(); // a hold that began before the output was known
    }

    void report_no_output()
    {
        OutputState state;
        state.server = true;
        state.stream_muted = said.stream_muted;
        state.stream_volume_percent = said.stream_volume_percent;
        said = state;
        watch->_report(said);
    }

    void apply()
    {
        apply_to_streams();
        if (!sink_known || !context)
            return;
        Applied done;
        done.sink = sink_name;
        done.description = sink_description;
        if (sink_muted) {
            if (pa_operation *op = pa_context_set_sink_mute_by_name(context, sink_name.c_str(), 0,
                                                                    nullptr, nullptr))
                pa_operation_unref(op);
            done.unmuted = true;
            sink_muted = false; // as the server will say in a moment
            watch->_note(OutputWatch::tr("Alarm: the output %1 was muted: unmuted while the alarm "
                                         "sounds")
                             .arg(quoted(sink_description)));
        }
        if (percent_of(sink_volume) < 50) {
            done.old_volume = sink_volume;
            done.set_volume = sink_volume;
            pa_cvolume_scale(&done.set_volume, PA_VOLUME_NORM / 2);
            if (pa_operation *op = pa_context_set_sink_volume_by_name(
                    context, sink_name.c_str(), &done.set_volume, nullptr, nullptr))
                pa_operation_unref(op);
            done.raised = true;
            sink_volume = done.set_volume;
            watch->_note(
                OutputWatch::tr("Alarm: the output %1 was at %2 %: raised to 50 % while "
                                "the alarm sounds")
                    .arg(quoted(sink_description), QString::number(percent_of(done.old_volume))));
        }
        applied = done;
    }

    void set_back()
    {
        if (!applied)
            return;
        const Applied done = *applied;
        applied.reset();
        if (!context || !sink_known || sink_name != done.sink) {
            watch->_note(OutputWatch::tr("Alarm: the output %1 is no longer the default: left as "
                                         "it is")
                             .arg(quoted(done.description)));
            return;
        }
        if (done.unmuted) {
            if (sink_muted) {
                watch->_note(OutputWatch::tr("Alarm: the output %1 was muted again meanwhile: "
                                             "left as it is")
                                 .arg(quoted(done.description)));
            } else {
                if (pa_operation *op = pa_context_set_sink_mute_by_name(context, done.sink.c_str(),
                                                                        1, nullptr, nullptr))
                    pa_operation_unref(op);
                watch->_note(OutputWatch::tr("Alarm: the output %1 muted again, as it was")
                                 .arg(quoted(done.description)));
            }
        }
        if (done.raised) {
            if (!pa_cvolume_equal(&sink_volume, &done.set_volume)) {
                watch->_note(
                    OutputWatch::tr("Alarm: the output %1's volume was changed "
                                    "meanwhile: left at %2 %")
                        .arg(quoted(done.description), QString::number(percent_of(sink_volume))));
            } else {
                if (pa_operation *op = pa_context_set_sink_volume_by_name(
                        context, done.sink.c_str(), &done.old_volume, nullptr, nullptr))
                    pa_operation_unref(op);
                watch->_note(OutputWatch::tr("Alarm: the output %1 set back to %2 %, as it was")
                                 .arg(quoted(done.description),
                                      QString::number(percent_of(done.old_volume))));
            }
        }
    }
};

OutputWatch::OutputWatch(QObject *parent) : QObject(parent), _loop(std::make_unique<Loop>())
{
    qRegisterMetaType<OutputState>();
    _loop->watch = this;
    _loop->mainloop = pa_threaded_mainloop_new();
    if (_loop->mainloop)
        pa_threaded_mainloop_set_name(_loop->mainloop, "swellguard-out");
}

OutputWatch::OutputWatch(pa_threaded_mainloop *loop, pa_context *context, QObject *parent)
    : QObject(parent), _loop(std::make_unique<Loop>())
{
    qRegisterMetaType<OutputState>();
    _loop->watch = this;
    _loop->mainloop = loop;
    _loop->context = context;
    _loop->own = false;
}

OutputWatch::~OutputWatch()
{
    if (!_loop->mainloop)
        return;
    // An output held audible is set back before the connection goes, and
    // the server is given a moment to take it.
    pa_threaded_mainloop_lock(_loop->mainloop);
    // Nothing the server tells from now on is asked about.
    if (_loop->context)
        pa_context_set_subscribe_callback(_loop->context, nullptr, nullptr);
    pa_operation *drained = nullptr;
    if (_loop->holds > 0) {
        _loop->holds = 0;
        _loop->set_back();
    }
    // NOTE: also when the hold ended a moment ago: what it sent the server
    // may not have left yet, and would go with the connection.
    if (_loop->context && pa_context_get_state(_loop->context) == PA_CONTEXT_READY)
        drained = pa_context_drain(_loop->context, nullptr, nullptr);
    pa_threaded_mainloop_unlock(_loop->mainloop);
    if (drained) {
        for (int waited = 0; waited < SET_BACK_WAIT_MS; waited += 10) {
            pa_threaded_mainloop_lock(_loop->mainloop);
            const bool done = pa_operation_get_state(drained) != PA_OPERATION_RUNNING;
            pa_threaded_mainloop_unlock(_loop->mainloop);
            if (done)
                break;
            QThread::msleep(10);
        }
        pa_threaded_mainloop_lock(_loop->mainloop);
        pa_operation_unref(drained);
        pa_threaded_mainloop_unlock(_loop->mainloop);
    }
    if (!_loop->own) {
        // The loop and context go on for their owner, without the watch.
        pa_threaded_mainloop_lock(_loop->mainloop);
        _loop->cancel_asked();
        _loop->context = nullptr;
        pa_threaded_mainloop_unlock(_loop->mainloop);
        return;
    }
    // NOTE: the loop's thread is stopped first: then nothing of the loop
    // runs while its context and timer go.
    pa_threaded_mainloop_stop(_loop->mainloop);
    if (_loop->retry)
        _loop->api()->time_free(_loop->retry);
    _loop->cancel_asked();
    _loop->drop_context();
    pa_threaded_mainloop_free(_loop->mainloop);
}

void OutputWatch::start()
{
    if (!_loop->mainloop)
        return;
    if (!_loop->own) {
        pa_threaded_mainloop_lock(_loop->mainloop);
        if (_loop->context && pa_context_get_state(_loop->context) == PA_CONTEXT_READY)
            _loop->ready();
        pa_threaded_mainloop_unlock(_loop->mainloop);
        return;
    }
    pa_threaded_mainloop_lock(_loop->mainloop);
    _loop->connect();
    pa_threaded_mainloop_unlock(_loop->mainloop);
    pa_threaded_mainloop_start(_loop->mainloop);
}

void OutputWatch::hold_audible()
{
    if (!_loop->mainloop)
        return;
    pa_threaded_mainloop_lock(_loop->mainloop);
    if (++_loop->holds == 1)
        _loop->apply();
    pa_threaded_mainloop_unlock(_loop->mainloop);
}

void OutputWatch::release_audible()
{
    if (!_loop->mainloop)
        return;
    pa_threaded_mainloop_lock(_loop->mainloop);
    if (_loop->holds > 0 && --_loop->holds == 0)
        _loop->set_back();
    pa_threaded_mainloop_unlock(_loop->mainloop);
}

void OutputWatch::context_ready()
{
    if (_loop->context)
        _loop->ready();
}

void OutputWatch::context_ready(pa_context *context)
{
    _loop->context = context;
    context_ready();
}

void OutputWatch::context_lost()
{
    _loop->lost();
    if (!_loop->own)
        _loop->context = nullptr; // its owner releases it
}

void OutputWatch::_report(const OutputState &state)
{
    // From the loop's thread to the GUI thread; dropped once the watch is
    // gone.
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            if (_said && state == _state)
                return;
            _said = true;
            _state = state;
            Q_EMIT changed(state);
        },
        Qt::QueuedConnection);
}

void OutputWatch::_note(const QString &line)
{
    QMetaObject::invokeMethod(
        this, [this, line] { Q_EMIT override_note(line); }, Qt::QueuedConnection);
}

} // namespace swellguard::alarm
