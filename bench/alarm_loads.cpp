// SPDX-License-Identifier: MIT
// alarm_loads ALARM_FILE LOADS: loads the alarm LOADS times, each time on a
// new player with its own output, as the window does for every alarm, and
// tears it down once it has loaded. Prints "loads N mean_ms M" at the end.
// If the thread that loads stops coming back to its event loop for 10 s,
// prints "stuck after N loads" and exits with status 3: a load froze inside
// the media back end. Built twice by the bench (with the program's media
// corrections and without them); scripts/bench runs both beside a CPU load.
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

std::atomic<long> beats{0};
std::atomic<int> loads_done{0};

class Loads : public QObject {
public:
    Loads(const QUrl &alarm, int loads) : _alarm(alarm), _loads(loads)
    {
        _guard.setSingleShot(true);
        connect(&_guard, &QTimer::timeout, this, &Loads::next); // a load that never ends
    }

    void next()
    {
        if (_player) {
            _player->stop();
            _player->setSource(QUrl());
            _player.reset();
            _audio.reset();
        }
        if (loads_done == _loads) {
            std::printf("loads %d mean_ms %.1f\n", _loads,
                        _loads ? double(_total_ms) / _loads : 0.0);
            QCoreApplication::quit();
            return;
        }
        _audio = std::make_unique<QAudioOutput>();
        _player = std::make_unique<QMediaPlayer>();
        _player->setAudioOutput(_audio.get());
        connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::InvalidMedia)
                        return;
                    if (!_guard.isActive())
                        return;
                    _guard.stop();
                    _total_ms += _clock.elapsed();
                    ++loads_done;
                    QTimer::singleShot(0, this, &Loads::next);
                });
        _clock.start();
        _player->setSource(_alarm);
        _guard.start(3000);
    }

private:
    const QUrl _alarm;
    const int _loads;
    std::unique_ptr<QAudioOutput> _audio;
    std::unique_ptr<QMediaPlayer> _player;
    QTimer _guard;
    QElapsedTimer _clock;
    qint64 _total_ms = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: alarm_loads ALARM_FILE LOADS\n");
        return 2;
    }
    std::thread([] {
        long last = -1;
        auto since = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto now = std::chrono::steady_clock::now();
            if (beats != last) {
                last = beats;
                since = now;
            } else if (now - since >= std::chrono::seconds(10)) {
                std::printf("stuck after %d loads\n", loads_done.load());
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    }).detach();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [] { ++beats; });
    beat.start(100);
    Loads loads(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])), std::atoi(argv[2]));
    QTimer::singleShot(0, &loads, &Loads::next);
    return app.exec();
}
