// SPDX-License-Identifier: MIT
#pragma once
// AlarmConductor: what happens to each alarm, from the request to its end.
// The file is decoded on a thread of its own (once, and again when it is
// replaced); each alarm plays on a new stream of the sound server's, or, where
// no server answers within SERVER_WAIT_MS, through a new media player. The
// newest alarm, once heard, stops the older ones (a test only the tests before
// it); a test sounds for TEST_SOUND_MS from its first sound. How alarms are
// played is said once each time it changes.
//
// Thread: created, called and destroyed on one thread (the GUI's); so are its
// signals.
#include "alarm/sound_source.h"

#include <QMediaPlayer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAudioOutput;
class QTimer;

namespace swellguard::alarm {

class AlarmLoader;
class FallbackAlarm;
class PulseAlarmPlayer;

class AlarmConductor : public QObject {
    Q_OBJECT

public:
    // How long an alarm waits for the sound server to answer before it goes
    // through the media player.
    static constexpr int SERVER_WAIT_MS = 2000;
    // How long a test sounds, from the moment its sound begins.
    static constexpr int TEST_SOUND_MS = 5000;

    explicit AlarmConductor(QObject *parent = nullptr);
    // Every alarm ends, on either path; the decoding thread with them.
    ~AlarmConductor() override;

    // Decodes the file at `path` ahead of the first alarm.
    void preload(const QString &path);
    // Starts an alarm (a test when `test`) of the file at `path`; its id.
    quint64 start(const QString &path, bool test);
    // Stops whatever alarm sounds, or is starting.
    void stop_all();
    // Whether an alarm sounds, or is starting, on either path.
    bool sounding() const;
    // From now on nothing is said, and nothing more starts on its own (the
    // window is closing).
    void set_closing();
    // Asked as each alarm is to play: every alarm through the media player,
    // as where no sound server answers (for the tests and benchmarks).
    std::function<bool()> force_media_player;

    // The sound server's player, whose connection the output's watch shares.
    PulseAlarmPlayer *server_player() const { return _pulse.get(); }

Q_SIGNALS:
    // One line for the log.
    void note(const QString &line);
    // The media player's errorOccurred.
    void audio_error(QMediaPlayer::Error error, const QString &error_string);
    // Whether the file decodes, and why not, each time it is decoded anew.
    void sound_file_state(bool playable, const QString &why);
    // The media player and its output of the latest alarm through the media
    // player, or null with null once it has ended: for comparing only.
    void media_player_changed(QMediaPlayer *player, QAudioOutput *audio);

private:
    struct Alarm {
        bool test = false;
        bool heard = false;
        enum Stage { LOADING, WAITING_FOR_SERVER, ON_SERVER, ON_MEDIA_PLAYER } stage = LOADING;
        std::shared_ptr<SoundSource> source; // while it waits for the server
    };
    struct FallbackPlay {
        quint64 id;
        std::unique_ptr<FallbackAlarm> alarm;
    };
    enum class Way { NOT_YET, SOUND_SERVER, MEDIA_PLAYER };

    void _on_loaded(const QString &path, quint64 id, bool decoded, bool ok, const QString &error,
                    std::shared_ptr<SoundSource> source);
    void _play(quint64 id, std::shared_ptr<SoundSource> source);
    void _on_heard(quint64 id);
    void _stop_one(quint64 id);
    void _say_way(Way way, const QString &why);
    void _play_through_fallback(quint64 id, const QString &reason);

    std::unique_ptr<AlarmLoader> _loader;
    std::unique_ptr<PulseAlarmPlayer> _pulse;
    std::map<quint64, Alarm> _alarms;
    quint64 _last_id = 0;
    QTimer *_server_wait = nullptr;
    std::vector<FallbackPlay> _fallbacks;
    const FallbackAlarm *_player_owner = nullptr; // of the player said last
    QString _path;                                // of the alarm through the media player
    Way _way = Way::NOT_YET;
    bool _closing = false;
};

} // namespace swellguard::alarm
