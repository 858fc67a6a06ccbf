// SPDX-License-Identifier: MIT
// The alarm as a listener hears it. Records the sound server's default sink
// (its monitor) in this process while the window plays the alarm, and prints
// how soon each playback is heard after the call, how long it sounds, and
// the longest silence while one alarm takes over from another. Last, changed
// bulletins sent to the window from a thread of their own, as the poller's
// are: how soon each alert's alarm is heard after the bulletin leaves that
// thread.
//
// Clock: the monitor is recorded through libpulse in this process, in
// fragments of 1 ms asked of the server (the fragment sizes it delivered are
// printed). Every fragment is stamped, on the recorder's own thread, as soon
// as it has been taken from the stream, with the same monotonic clock that
// stamps the calls, and every sample in it counts as heard then: never before
// it reached this process, so never before it was written, and later than it
// sounded by at most one fragment and the recorder's own delay. Lengths and
// silences are counted in samples, as the listener hears them. A reference
// tone written by a low-latency client (pacat) and recorded the same way
// shows what the sound server's own path costs.
//
// With "fallback", every alarm goes through the media player, as where Qt
// lists no audio output. Last it says whether GStreamer (the media player's
// back end) was loaded into the process.
//
// Usage: bench_alarm SINK [PLAYBACKS [fallback]]
#include "dashboard/monitor_window.h"
#include "support/window_helpers.h"

#include <pulse/pulseaudio.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

using namespace swellguard;

namespace {

constexpr int RATE = 44100;
constexpr int WINDOW = RATE / 200;  // 5 ms of samples
constexpr double THRESHOLD = 655.0; // RMS above 2 % of full scale is sound

QElapsedTimer clock_;
double now_ms()
{
    return double(clock_.nsecsElapsed()) / 1e6;
}

// The sink's monitor, recorded on a libpulse loop thread of its own, so
// that neither the window's thread nor a pipe stands between a fragment's
// delivery and its stamp.
class Recording {
public:
    explicit Recording(const QString &sink)
    {
        _loop = pa_threaded_mainloop_new();
        _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), "bench_alarm recorder");
        pa_context_set_state_callback(
            _context,
            [](pa_context *, void *loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
            },
            _loop);
        if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return;
        pa_threaded_mainloop_lock(_loop);
        pa_threaded_mainloop_start(_loop);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                pa_threaded_mainloop_unlock(_loop);
                return;
            }
            pa_threaded_mainloop_wait(_loop);
        }
        const pa_sample_spec sample_spec{PA_SAMPLE_S16LE, RATE, 1};
        _stream = pa_stream_new(_context, "bench_alarm monitor", &sample_spec, nullptr);
        pa_stream_set_read_callback(
            _stream,
            [](pa_stream *, std::size_t, void *self) { static_cast<Recording *>(self)->take(); },
            this);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(pa_usec_to_bytes(ASKED_FRAGMENT_USEC, &sample_spec));
        const QByteArray monitor = (sink + QStringLiteral(".monitor")).toLocal8Bit();
        if (pa_stream_connect_record(_stream, monitor.constData(), &attr,
                                     PA_STREAM_ADJUST_LATENCY) < 0)
            std::fprintf(stderr, "bench_alarm: recording %s: %s\n", monitor.constData(),
                         pa_strerror(pa_context_errno(_context)));
        pa_threaded_mainloop_unlock(_loop);
    }
    ~Recording()
    {
        stop();
        if (_context)
            pa_context_unref(_context);
        if (_loop)
            pa_threaded_mainloop_free(_loop);
    }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // Ends the recording; what it holds is read after this only.
    void stop()
    {
        if (!_loop)
            return;
        pa_threaded_mainloop_lock(_loop);
        if (_stream) {
            if (const pa_buffer_attr *attr = pa_stream_get_buffer_attr(_stream))
                _fragsize = attr->fragsize;
            pa_stream_disconnect(_stream);
            pa_stream_unref(_stream);
            _stream = nullptr;
        }
        if (pa_context_get_state(_context) != PA_CONTEXT_UNCONNECTED)
            pa_context_disconnect(_context);
        pa_threaded_mainloop_unlock(_loop);
        pa_threaded_mainloop_stop(_loop);
    }
    bool flowing() const
    {
        const std::lock_guard<std::mutex> hold(_lock);
        return _samples.size() > RATE;
    }
    // The fragment size the server settled on, in ms (read at stop()).
    double granted_fragment_ms() const { return double(_fragsize) / 2 * 1000.0 / RATE; }
    // The median and the largest fragment as they were delivered, in ms.
    std::pair<double, double> delivered_fragment_ms() const
    {
        std::vector<std::size_t> sizes;
        for (std::size_t k = 1; k < _arrivals.size(); ++k)
            sizes.push_back(_arrivals[k].first - _arrivals[k - 1].first);
        if (sizes.empty())
            return {std::nan(""), std::nan("")};
        std::sort(sizes.begin(), sizes.end());
        const auto ms = [](std::size_t samples) {
            return double(samples) * 1000.0 / RATE;
        };
        return {ms(sizes[sizes.size() / 2]), ms(sizes.back())};
    }

    // The first time in [from, to) at which a sounding 5 ms window had
    // reached this process (the arrival of the fragment holding its last
    // sample), or NaN.
    double first_sound(double from, double to) const
    {
        const auto [k0, k1] = fragments_between(from, to);
        for (std::size_t k = k0; k < k1; ++k) {
            const std::size_t begin = std::max<std::size_t>(fragment_begin(k) + 1, WINDOW);
            for (std::size_t last = begin; last <= _arrivals[k].first; last += STEP)
                if (sounds_before(last))
                    return _arrivals[k].second;
            if (_arrivals[k].first >= WINDOW && sounds_before(_arrivals[k].first))
                return _arrivals[k].second;
        }
        return std::nan("");
    }
    // Milliseconds of sound among the samples that arrived in [from, to), and
    // the longest silence between the first and the last sound there, both
    // counted in samples (5 ms windows).
    std::pair<double, double> sound_and_gap(double from, double to) const
    {
        const auto [k0, k1] = fragments_between(from, to);
        if (k0 >= k1)
            return {0.0, 0.0};
        const std::size_t begin = fragment_begin(k0), end = _arrivals[k1 - 1].first;
        std::size_t first = 0, last = 0, quiet_since = 0, gap = 0;
        bool heard = false, quiet = false;
        for (std::size_t w = begin + WINDOW; w <= end; w += WINDOW) {
            if (sounds_before(w)) {
                if (!heard)
                    first = w - WINDOW;
                if (quiet)
                    gap = std::max(gap, w - WINDOW - quiet_since);
                heard = true;
                quiet = false;
                last = w;
            } else if (heard && !quiet) {
                quiet = true;
                quiet_since = w - WINDOW;
            }
        }
        const auto ms = [](std::size_t samples) {
            return double(samples) * 1000.0 / RATE;
        };
        return {heard ? ms(last - first) : 0.0, ms(gap)};
    }

private:
    static constexpr std::size_t STEP = RATE / 1000; // look every 1 ms of samples

    // Whether the 5 ms of samples that end before index `last` sound.
    bool sounds_before(std::size_t last) const
    {
        double sum = 0;
        for (std::size_t i = last - WINDOW; i < last; ++i)
            sum += double(_samples[i]) * _samples[i];
        return std::sqrt(sum / WINDOW) > THRESHOLD;
    }
    // The index of fragment k's first sample.
    std::size_t fragment_begin(std::size_t k) const { return k == 0 ? 0 : _arrivals[k - 1].first; }
    // The fragments that arrived in [from, to), as [first, end) indices.
    std::pair<std::size_t, std::size_t> fragments_between(double from, double to) const
    {
        const auto at = [this](double t) {
            return std::size_t(std::lower_bound(_arrivals.begin(), _arrivals.end(), t,
                                                [](const std::pair<std::size_t, double> &a,
                                                   double ms) { return a.second < ms; }) -
                               _arrivals.begin());
        };
        return {at(from), at(to)};
    }

    static constexpr pa_usec_t ASKED_FRAGMENT_USEC = 1000;

    // On the loop's thread: everything the stream holds, each piece stamped
    // once it is here.
    void take()
    {
        while (pa_stream_readable_size(_stream) > 0) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(_stream, &data, &bytes) < 0 || bytes == 0)
                return;
            const std::lock_guard<std::mutex> hold(_lock);
            if (data)
                _pending.append(static_cast<const char *>(data), qsizetype(bytes));
            else // a hole: silence
                _pending.append(QByteArray(qsizetype(bytes), '\0'));
            pa_stream_drop(_stream);
            const qsizetype whole = _pending.size() / 2 * 2;
            const auto *s = reinterpret_cast<const qint16 *>(_pending.constData());
            _samples.insert(_samples.end(), s, s + whole / 2);
            _pending.remove(0, whole);
            _arrivals.push_back({_samples.size(), now_ms()});
        }
    }

    pa_threaded_mainloop *_loop = nullptr;
    pa_context *_context = nullptr;
    pa_stream *_stream = nullptr;
    std::uint32_t _fragsize = 0;
    mutable std::mutex _lock;
    QByteArray _pending;
    std::vector<qint16> _samples;
    std::vector<std::pair<std::size_t, double>> _arrivals; // (samples so far, ms)
};

// VmRSS of this process, in KiB.
qint64 resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

void wait_ms(double ms)
{
    QTest::qWait(int(ms));
}

// Emits bulletins from its own thread, as the poller does.
class Sender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void updated(const QString &key, const swellguard::MaybeBulletin &bulletin);
};

Bulletin product(int n)
{
    return Bulletin{
        QStringLiteral("urn:bench:alarm:%1").arg(n), QStringLiteral("Tsunami Warning %1").arg(n),
        QStringLiteral("2026-01-01T00:00:%1Z").arg(n), QStringLiteral("TITLE: Tsunami Warning")};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_alarm SINK [PLAYBACKS]\n");
        return 2;
    }
    const int playbacks = argc > 2 ? std::max(3, atoi(argv[2])) : 50;
    clock_.start();
    Recording rec(QString::fromLocal8Bit(argv[1]));
    for (int i = 0; i < 100 && !rec.flowing(); ++i)
        wait_ms(100);
    if (!rec.flowing()) {
        std::fprintf(stderr, "bench_alarm: nothing recorded from %s.monitor\n", argv[1]);
        return 1;
    }

    // 0. A reference: a 1 s tone written straight to the sound server by a
    //    low-latency client (pacat, 10 ms), to show what the server's path
    //    from a client to the recording costs by itself.
    QByteArray tone(RATE * 2, Qt::Uninitialized);
    for (int i = 0; i < RATE; ++i)
        reinterpret_cast<qint16 *>(tone.data())[i] = qint16(16000 * std::sin(i * 0.125));
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=%1").arg(RATE), QStringLiteral("--channels=1"),
                 QStringLiteral("--latency-msec=10")});
    pacat.waitForStarted();
    wait_ms(1000); // connected
    const double reference_call = now_ms();
    pacat.write(tone);
    pacat.closeWriteChannel();
    wait_ms(2000);
    pacat.waitForFinished();

    MonitorWindow w(FeedTable{});
    w.force_media_player_alarms = argc > 3 && qstrcmp(argv[3], "fallback") == 0;
    wait_ms(3000); // the window has started; nothing has played yet
    const qint64 rss_3s = resident_kib();

    // 1. The first alert after start, uninterrupted.
    const double first_call = now_ms();
    w.play_alert_sound();
    wait_ms(12000);
    // 2. A test alarm.
    const double test_call = now_ms();
    w.test_sound();
    wait_ms(7000);
    // 3. An alert, and a second one 5 s into it.
    const double overlap_call = now_ms();
    w.play_alert_sound();
    wait_ms(5000);
    const double second_call = now_ms();
    w.play_alert_sound();
    wait_ms(12000);
    // 4. Playbacks in a row, each from silence: alerts and tests mixed, each
    //    stopped after 1.2 s, 2 s apart (a test's own timer also stops a later
    //    playback now and then, as it does for a user).
    std::vector<double> calls;
    for (int i = 0; i < playbacks; ++i) {
        calls.push_back(now_ms());
        if (i % 3 == 1)
            w.test_sound();
        else
            w.play_alert_sound();
        wait_ms(1200);
        w._stop_alarm();
        wait_ms(800);
    }
    w._stop_alarm();
    wait_ms(6000); // the last test's timer
    const double end = now_ms();

    // 5. Alerts: a changed bulletin from a thread of its own each 2.5 s, the
    //    first a baseline. Each alert's box is closed and its alarm stopped
    //    1.2 s after the box is shown, so that every alarm starts from silence.
    QThread thread;
    Sender sender;
    sender.moveToThread(&thread);
    QObject::connect(&sender, &Sender::updated, &w, &MonitorWindow::handle_feed_update);
    thread.start();
    const int alerts = std::max(3, playbacks / 5);
    std::vector<double> alert_calls;
    int boxes_missing = 0;
    for (int i = 0; i <= alerts; ++i) {
        std::atomic<double> left{-1};
        std::unique_ptr<test::AlertBoxWatch> watch;
        if (i > 0)
            watch = std::make_unique<test::AlertBoxWatch>(1, [&](QMessageBox *box) {
                QTimer::singleShot(1200, box, [&w, box] {
                    w._stop_alarm();
                    box->done(QMessageBox::Ok);
                });
            });
        QMetaObject::invokeMethod(&sender, [&, i] {
            left.store(now_ms());
            Q_EMIT sender.updated(QStringLiteral("PTWC"), product(i));
        });
        wait_ms(2500); // an alert's box holds this wait until it is closed
        if (i > 0) {
            alert_calls.push_back(left.load());
            if (!watch->problem().isEmpty())
                ++boxes_missing;
        }
    }
    thread.quit();
    thread.wait();
    const qint64 rss_after = resident_kib();
    rec.stop();

    const double first_onset = rec.first_sound(first_call, first_call + 3000) - first_call;
    const auto [first_len, first_gap] = rec.sound_and_gap(first_call, test_call);
    const double test_onset = rec.first_sound(test_call, test_call + 3000) - test_call;
    const double test_len = rec.sound_and_gap(test_call, overlap_call).first;
    const double overlap_onset = rec.first_sound(overlap_call, overlap_call + 3000) - overlap_call;
    const auto [both_len, both_gap] = rec.sound_and_gap(overlap_call, second_call + 11000);
    const double after_second = rec.sound_and_gap(second_call, second_call + 11000).first;
    int silent = 0;
    std::vector<double> onsets;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const double next = i + 1 < calls.size() ? calls[i + 1] : end;
        const double onset = rec.first_sound(calls[i], next) - calls[i];
        if (std::isnan(onset))
            ++silent;
        else
            onsets.push_back(onset);
    }
    std::sort(onsets.begin(), onsets.end());
    int alerts_silent = 0;
    std::vector<double> alert_onsets;
    for (const double call : alert_calls) {
        const double onset = rec.first_sound(call, call + 2400) - call;
        if (std::isnan(onset))
            ++alerts_silent;
        else
            alert_onsets.push_back(onset);
    }
    std::sort(alert_onsets.begin(), alert_onsets.end());
    const auto [fragment_median, fragment_max] = rec.delivered_fragment_ms();
    std::printf("recorder_fragment_granted_ms %.2f\n", rec.granted_fragment_ms());
    std::printf("recorder_fragment_median_ms %.2f\n", fragment_median);
    std::printf("recorder_fragment_max_ms %.2f\n", fragment_max);
    std::printf("reference_onset_ms %.1f\n",
                rec.first_sound(reference_call, reference_call + 2000) - reference_call);
    std::printf("first_onset_ms %.1f\n", first_onset);
    std::printf("first_heard_s %.2f\n", first_len / 1000.0);
    std::printf("first_longest_gap_ms %.0f\n", first_gap);
    std::printf("test_onset_ms %.1f\n", test_onset);
    std::printf("test_heard_s %.2f\n", test_len / 1000.0);
    std::printf("overlap_onset_ms %.1f\n", overlap_onset);
    std::printf("overlap_heard_s %.2f\n", both_len / 1000.0);
    std::printf("overlap_longest_gap_ms %.0f\n", both_gap);
    std::printf("second_heard_s %.2f\n", after_second / 1000.0);
    std::printf("row_playbacks %zu\n", calls.size());
    std::printf("row_silent %d\n", silent);
    std::printf("row_onset_max_ms %.1f\n", onsets.empty() ? std::nan("") : onsets.back());
    std::printf("row_onset_median_ms %.1f\n",
                onsets.empty() ? std::nan("") : onsets[onsets.size() / 2]);
    std::printf("alert_count %zu\n", alert_calls.size());
    std::printf("alert_silent %d\n", alerts_silent);
    std::printf("alert_boxes_missing %d\n", boxes_missing);
    std::printf("alert_onset_median_ms %.1f\n",
                alert_onsets.empty() ? std::nan("") : alert_onsets[alert_onsets.size() / 2]);
    std::printf("alert_onset_max_ms %.1f\n",
                alert_onsets.empty() ? std::nan("") : alert_onsets.back());
    QFile maps(QStringLiteral("/proc/self/maps"));
    const bool gstreamer =
        maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgstreamer-1.0");
    std::printf("media_player_forced %d\n", int(w.force_media_player_alarms));
    std::printf("rss_3s_kib %lld\n", static_cast<long long>(rss_3s));
    std::printf("rss_after_kib %lld\n", static_cast<long long>(rss_after));
    std::printf("gstreamer_loaded %d\n", int(gstreamer));
    return 0;
}

#include "bench_alarm.moc"
