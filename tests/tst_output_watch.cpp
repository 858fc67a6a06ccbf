// SPDX-License-Identifier: MIT
// The watch of the sound server's default output on the alarm player's own
// connection, as the window runs it, against a real PulseAudio with a null
// sink: what it says of the output, and that it can go at any moment while
// the server keeps telling of changes, the connection going on without it.
#include "support/private_sound_server.h"

#include "alarm/output_watch.h"
#include "alarm/pulse_alarm_player.h"

#include <QSignalSpy>
#include <QTest>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>
#include <set>

using swellguard::alarm::OutputState;
using swellguard::alarm::OutputWatch;
using swellguard::alarm::PulseAlarmPlayer;
using swellguard::test::PrivateSoundServer;

namespace {

// Another client of the server, as the desktop's mixer would be: it mutes
// the test's sink, or turns its volume between 40 % and 60 % and back, each
// change as soon as the one before was taken, for as long as it floods.
class Mixer {
public:
    Mixer()
    {
        _loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(_loop);
        pa_threaded_mainloop_lock(_loop);
        _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), "test mixer");
        pa_context_set_state_callback(
            _context,
            [](pa_context *context, void *self) {
                if (pa_context_get_state(context) == PA_CONTEXT_READY)
                    static_cast<Mixer *>(self)->_ready = true;
            },
            this);
        pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_unlock(_loop);
    }
    ~Mixer()
    {
        pa_threaded_mainloop_lock(_loop);
        _flooding = false;
        pa_context_set_state_callback(_context, nullptr, nullptr);
        pa_context_disconnect(_context);
        pa_threaded_mainloop_unlock(_loop);
        pa_threaded_mainloop_stop(_loop);
        pa_context_unref(_context);
        pa_threaded_mainloop_free(_loop);
    }
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    bool ready() const { return _ready; }

    void mute(bool muted)
    {
        pa_threaded_mainloop_lock(_loop);
        if (pa_operation *op = pa_context_set_sink_mute_by_name(_context, PrivateSoundServer::SINK,
                                                                muted, nullptr, nullptr))
            pa_operation_unref(op);
        pa_threaded_mainloop_unlock(_loop);
    }

    void flood(bool on)
    {
        pa_threaded_mainloop_lock(_loop);
        const bool was = std::exchange(_flooding, on);
        if (on && !was)
            _turn();
        pa_threaded_mainloop_unlock(_loop);
    }

private:
    void _turn()
    {
        _high = !_high;
        pa_cvolume volume;
        pa_cvolume_set(&volume, 2, _high ? PA_VOLUME_NORM * 6 / 10 : PA_VOLUME_NORM * 4 / 10);
        pa_operation *op = pa_context_set_sink_volume_by_name(
            _context, PrivateSoundServer::SINK, &volume,
            [](pa_context *, int, void *self) {
                auto *mixer = static_cast<Mixer *>(self);
                if (mixer->_flooding)
                    mixer->_turn();
            },
            this);
        if (op)
            pa_operation_unref(op);
    }

    pa_threaded_mainloop *_loop = nullptr;
    pa_context *_context = nullptr;
    std::atomic<bool> _ready{false};
    bool _flooding = false; // loop's lock
    bool _high = false;
};

// A watch on the player's connection, as the window makes it.
std::unique_ptr<OutputWatch> watch_on(PulseAlarmPlayer &player)
{
    auto watch = std::make_unique<OutputWatch>(player.mainloop(), nullptr);
    watch->start();
    OutputWatch *w = watch.get();
    player.set_context_listener([w](pa_context *context) { w->context_ready(context); },
                                [w] { w->context_lost(); });
    return watch;
}

void end_watch(PulseAlarmPlayer &player, std::unique_ptr<OutputWatch> &watch)
{
    player.set_context_listener({}, {});
    watch.reset();
}

bool says_the_sink(const OutputWatch &watch)
{
    const OutputState state = watch.state();
    return state.server && state.has_output &&
           state.sink_name == QLatin1String(PrivateSoundServer::SINK);
}

} // namespace

class TestOutputWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        _server = std::make_unique<PrivateSoundServer>();
        if (_server->address.isEmpty())
            QSKIP("pulseaudio could not be started");
        _mixer = std::make_unique<Mixer>();
        QTRY_VERIFY_WITH_TIMEOUT(_mixer->ready(), 10000);
    }

    void cleanupTestCase()
    {
        _mixer.reset();
        _server.reset();
    }

    void says_the_default_output_and_its_mute()
    {
        PulseAlarmPlayer player;
        std::unique_ptr<OutputWatch> watch = watch_on(player);
        QTRY_VERIFY_WITH_TIMEOUT(says_the_sink(*watch), 10000);
        QVERIFY(!watch->state().muted);
        _mixer->mute(true);
        QTRY_VERIFY_WITH_TIMEOUT(watch->state().muted, 5000);
        _mixer->mute(false);
        QTRY_VERIFY_WITH_TIMEOUT(!watch->state().muted, 5000);
        end_watch(player, watch);
    }

    // A watch ends while the server tells of one change after another, each
    // of which it asks about: no answer may reach it once it has gone (the
    // sanitizer trees see one that does), and the connection it shared
    // serves the next watch.
    void goes_while_the_server_tells_of_changes()
    {
        PulseAlarmPlayer player;
        std::set<int> volumes_seen;
        _mixer->flood(true);
        for (int round = 0; round < 8; ++round) {
            std::unique_ptr<OutputWatch> watch = watch_on(player);
            connect(watch.get(), &OutputWatch::changed, this,
                    [&volumes_seen](const OutputState &state) {
                        volumes_seen.insert(state.volume_percent);
                    });
            QTRY_VERIFY_WITH_TIMEOUT(says_the_sink(*watch), 10000);
            QTest::qWait(50 * round);
            end_watch(player, watch);
            // The server's answers to what the watch asked last come now.
            QTest::qWait(200);
        }
        _mixer->flood(false);
        // The flood was seen: the watches had something to ask about.
        QVERIFY2(volumes_seen.count(40) && volumes_seen.count(60),
                 qPrintable(QStringLiteral("volumes seen: %1").arg(volumes_seen.size())));
        QVERIFY(player.connected());
        std::unique_ptr<OutputWatch> last = watch_on(player);
        QTRY_VERIFY_WITH_TIMEOUT(says_the_sink(*last), 10000);
        end_watch(player, last);
    }

private:
    std::unique_ptr<PrivateSoundServer> _server;
    std::unique_ptr<Mixer> _mixer;
};

QTEST_GUILESS_MAIN(TestOutputWatch)
#include "tst_output_watch.moc"
