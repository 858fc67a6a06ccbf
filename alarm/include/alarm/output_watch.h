// SPDX-License-Identifier: MIT
#pragma once
// OutputWatch: keeps an eye on the sound server's default output (is there a
// server, an output, is it muted or silent) and says each change on the GUI
// thread. It also holds the output audible for as long as an alarm sounds,
// where the user asked for that, and sets it back afterwards.
//
// It runs on a libpulse threaded main loop with a context of its own, which
// connects whenever a server comes up and again after it goes away. The
// loop and context can instead be another part's (see the second
// constructor), which then forwards the context's events.
#include "alarm/output_state.h"

#include <QObject>

#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

namespace swellguard::alarm {

class OutputWatch : public QObject {
    Q_OBJECT

public:
    // Another connection attempt this long after the server went away or
    // could not be reached: no busy loop while there is none.
    static constexpr int RECONNECT_MS = 500;
    // At the end, how long the server is given to take an output set back.
    static constexpr int SET_BACK_WAIT_MS = 1000;

    // With a loop and context of its own; start() connects.
    explicit OutputWatch(QObject *parent = nullptr);
    // On `loop` and `context` (null until there is one), which stay their
    // owner's, as does reconnecting after the server went away: the owner calls
    // context_ready() (loop locked, or from the loop's thread) each time the
    // context becomes ready, and context_lost() when it fails; the
    // context's subscription callback stays the watch's.
    OutputWatch(pa_threaded_mainloop *loop, pa_context *context, QObject *parent = nullptr);
    ~OutputWatch() override;
    OutputWatch(const OutputWatch &) = delete;
    OutputWatch &operator=(const OutputWatch &) = delete;

    void start();

    // The state said last (the one before any report: no server).
    OutputState state() const { return _state; }

    // For as long as a hold lasts, a muted default output is unmuted and one
    // below 50 % raised to 50 %; when the last hold is released, both are
    // set back as they were, unless the user changed them meanwhile (and
    // so they are when the watch ends while a hold lasts).
    void hold_audible();
    void release_audible();

    // See the second constructor. The context may be a new one each time
    // it becomes ready (the owner's reconnect); the watch forgets it when
    // it is lost.
    void context_ready();
    void context_ready(pa_context *context);
    void context_lost();

Q_SIGNALS:
    // On the GUI thread, only when the state differs from the one said last.
    void changed(const swellguard::alarm::OutputState &state);
    // One line for the log each time a hold changes the output or sets it
    // back.
    void override_note(const QString &line);

private:
    struct Loop;
    std::unique_ptr<Loop> _loop;
    OutputState _state; // GUI thread
    bool _said = false;
    void _report(const OutputState &state);
    void _note(const QString &line);
};

} // namespace swellguard::alarm
