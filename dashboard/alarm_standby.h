// SPDX-License-Identifier: MIT
#pragma once
// AlarmStandby: the alarm's second player, the window's own business. The
// two players take turns: the window's `player` plays the latest alarm (or
// has played it); the standby is torn down, or is still finishing the alarm
// before it until the latest one runs. Its steps are in alarm_sound.cpp.
#include <QMetaObject>

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QUrl;

namespace swellguard {

class MonitorWindow;

class AlarmStandby {
public:
    // Made with the window's player; reports its errors to the window's log.
    explicit AlarmStandby(MonitorWindow &window);
    ~AlarmStandby();
    AlarmStandby(const AlarmStandby &) = delete;
    AlarmStandby &operator=(const AlarmStandby &) = delete;

    // Loads `alarm` once, silently, and tears the pipeline down again.
    void warm_up(const QUrl &alarm);
    // Starts `alarm` on a new pipeline in the window's `player`, the one
    // that played last taking the standby's place; an alarm still sounding
    // plays on until the new one is heard.
    void play(const QUrl &alarm);
    // Stops the standby and drops its pipeline.
    void release();

private:
    MonitorWindow &_window;
    // The output first: the player is destroyed before the output it plays to.
    std::unique_ptr<QAudioOutput> _audio;
    std::unique_ptr<QMediaPlayer> _player;
    QMetaObject::Connection _handoff;
    QMetaObject::Connection _warm_up;
};

} // namespace swellguard
