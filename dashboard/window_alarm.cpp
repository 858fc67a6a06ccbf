// SPDX-License-Identifier: MIT
// The alarm: one MP3 file, played for alerts and for five-second tests. The
// file is decoded on a thread of its own (once, and again when it is
// replaced); each alarm plays on a new stream of the sound server's. Where no
// sound server answers within SERVER_WAIT_MS of an alarm, the alarm goes
// through a new media player instead.
#include "alarm/alarm_loader.h"
#include "alarm/fallback_alarm.h"
#include "alarm/pulse_alarm_player.h"
#include "app/app_paths.h"
#include "dashboard/monitor_window.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace swellguard {

void MonitorWindow::_create_player()
{
    // Nothing of the media player is made here: it is the fallback, made
    // for the alarm that needs it.
    _alarm_loader = std::make_unique<alarm::AlarmLoader>();
    connect(_alarm_loader.get(), &alarm::AlarmLoader::loaded, this,
            [this](const alarm::AlarmLoader::Result &result) {
                _on_alarm_loaded(result.path, result.token, result.decoded, result.ok, result.error,
                                 result.source);
            });
    _pulse_alarms = std::make_unique<alarm::PulseAlarmPlayer>();
    connect(_pulse_alarms.get(), &alarm::PulseAlarmPlayer::heard, this,
            &MonitorWindow::_on_alarm_heard);
    connect(
        _pulse_alarms.get(), &alarm::PulseAlarmPlayer::ended, this,
        [this](quint64 id, const QString &error) {
            const auto it = _alarms.find(id);
            if (it == _alarms.end() || it->second.stage != Alarm::ON_SERVER)
                return;
            _alarms.erase(it);
            // NOTE: not an "Audio error": the server that played it went
            // away (the next alarm waits for it to come back).
            if (!error.isEmpty() && !_closing)
                log(QStringLiteral("Alarm cut short: the sound server went away (%1)").arg(error));
        });
    connect(_pulse_alarms.get(), &alarm::PulseAlarmPlayer::connected_changed, this,
            [this](bool connected) {
                if (!connected || _closing)
                    return;
                _server_wait->stop();
                // The alarms that waited for the server go to it now.
                for (auto &[id, alarm] : _alarms)
                    if (alarm.stage == Alarm::WAITING_FOR_SERVER)
                        _play_alarm(id, std::exchange(alarm.source, nullptr));
            });
    _server_wait = new QTimer(this);
    _server_wait->setSingleShot(true);
    connect(_server_wait, &QTimer::timeout, this, [this] {
        std::vector<quint64> waiting;
        for (auto &[id, alarm] : _alarms)
            if (alarm.stage == Alarm::WAITING_FOR_SERVER)
                waiting.push_back(id);
        for (const quint64 id : waiting)
            _play_through_fallback(
                id,
                QStringLiteral("no sound server answered within %1 s").arg(SERVER_WAIT_MS / 1000));
    });
    // NOTE: a moment after start, once the window is up: the decoding would
    // otherwise compete with the window's first showing. An alarm before
    // then decodes the file itself.
    QTimer::singleShot(AUDIO_SET_UP_DELAY_MS, this, [this] {
        if (!_closing && is_regular_file(_sound_path))
            _alarm_loader->request(_sound_path, 0);
    });
}

void MonitorWindow::_on_audio_error(QMediaPlayer::Error, const QString &error_string)
{
    log(QStringLiteral("Audio error: ") + error_string);
}

QUrl MonitorWindow::_alarm_url() const
{
    // NOTE: made absolute for the player: the relative fallback path would give
    // a relative file URL ("file:sound/...") that the media back end cannot open.
    return QUrl::fromLocalFile(QFileInfo(_sound_path).absoluteFilePath());
}

bool MonitorWindow::alarm_sounding() const
{
    if (!_alarms.empty())
        return true;
    for (const auto &fallback : _fallback_alarms)
        if (fallback.alarm->sounding())
            return true;
    return false;
}

quint64 MonitorWindow::_start_alarm(bool test)
{
    const quint64 id = ++_last_alarm_id;
    Alarm alarm;
    alarm.test = test;
    _alarms.emplace(id, std::move(alarm));
    _alarm_loader->request(_sound_path, id);
    return id;
}

void MonitorWindow::_on_alarm_loaded(const QString &path, quint64 id, bool decoded, bool ok,
                                     const QString &error,
                                     std::shared_ptr<alarm::SoundSource> source)
{
    // Said once for each file that does not decode, as it is found.
    if (decoded && !ok && !_closing)
        log(QStringLiteral("Audio error: %1: %2; %3")
                .arg(path, error,
                     source ? QStringLiteral("alarms play the sound decoded from it before")
                            : QStringLiteral("alarms have no sound to play")));
    // Whether an alarm has a sound to play at all: the audibility line
    // says so while none has ever decoded.
    if (decoded && !_closing)
        _on_sound_file_state(source != nullptr, error);
    const auto it = _alarms.find(id);
    if (it == _alarms.end() || it->second.stage != Alarm::LOADING || _closing)
        return;
    if (!source) {
        _alarms.erase(it);
        return;
    }
    _play_alarm(id, std::move(source));
}

void MonitorWindow::_play_alarm(quint64 id, std::shared_ptr<alarm::SoundSource> source)
{
    Alarm &alarm = _alarms.at(id);
    if (force_media_player_alarms) {
        _play_through_fallback(id, QStringLiteral("asked for"));
        return;
    }
    if (_pulse_alarms->connected()) {
        alarm.stage = Alarm::ON_SERVER;
        _pulse_alarms->play(id, std::move(source));
        return;
    }
    // The server may be on its way (started late, or again after it went
    // away): the alarm waits a little for it.
    alarm.stage = Alarm::WAITING_FOR_SERVER;
    alarm.source = std::move(source);
    _pulse_alarms->reconnect_soon();
    if (!_server_wait->isActive())
        _server_wait->start(SERVER_WAIT_MS);
}

void MonitorWindow::_say_alarm_way(AlarmWay way, const QString &why)
{
    if (way == _alarm_way)
        return;
    const AlarmWay before = std::exchange(_alarm_way, way);
    if (way == AlarmWay::MEDIA_PLAYER)
        log(QStringLiteral("Alarms play through the media player: ") + why);
    else if (before == AlarmWay::MEDIA_PLAYER)
        log(QStringLiteral("Alarms play through the sound server again"));
}

void MonitorWindow::_on_alarm_heard(quint64 id)
{
    const auto it = _alarms.find(id);
    if (it == _alarms.end() || it->second.heard)
        return;
    Alarm &alarm = it->second;
    alarm.heard = true;
    const bool test = alarm.test;
    if (alarm.stage == Alarm::ON_SERVER)
        _say_alarm_way(AlarmWay::SOUND_SERVER, {});
    // The newest alarm, heard, ends the ones before it; a test ends only
    // the tests before it, never an alert's alarm.
    std::vector<quint64> older;
    for (const auto &[other, other_alarm] : _alarms)
        if (other < id && (!test || other_alarm.test))
            older.push_back(other);
    for (const quint64 other : older)
        _stop_one_alarm(other);
    // A test sounds for its five seconds, counted from its sound.
    // NOTE: precise, as a coarse timer may fire up to 5 % (250 ms) early.
    if (test)
        QTimer::singleShot(TEST_SOUND_MS, Qt::PreciseTimer, this,
                           [this, id] { _stop_one_alarm(id); });
}

void MonitorWindow::_stop_one_alarm(quint64 id)
{
    _pulse_alarms->stop(id);
    for (const auto &fallback : _fallback_alarms)
        if (fallback.id == id)
            fallback.alarm->stop();
    _alarms.erase(id);
}

void MonitorWindow::_play_through_fallback(quint64 id, const QString &reason)
{
    _say_alarm_way(AlarmWay::MEDIA_PLAYER, reason);
    _alarms.at(id).stage = Alarm::ON_MEDIA_PLAYER;
    _alarms.at(id).source.reset();
    auto fallback = std::make_unique<alarm::FallbackAlarm>(_alarm_url());
    alarm::FallbackAlarm *made = fallback.get();
    connect(made, &alarm::FallbackAlarm::error_occurred, this, &MonitorWindow::_on_audio_error);
    connect(made, &alarm::FallbackAlarm::started, this, [this, made] {
        if (!_fallback_alarms.empty() && _fallback_alarms.back().alarm.get() == made) {
            player = made->player();
            audio = made->audio();
            _player_owner = made;
        }
    });
    connect(made, &alarm::FallbackAlarm::heard, this, [this, id] { _on_alarm_heard(id); });
    connect(made, &alarm::FallbackAlarm::finished, this, [this, made, id] {
        if (_player_owner == made) {
            player = nullptr;
            audio = nullptr;
            _player_owner = nullptr;
        }
        const auto it = _alarms.find(id);
        if (it != _alarms.end() && it->second.stage == Alarm::ON_MEDIA_PLAYER)
            _alarms.erase(it);
        std::erase_if(_fallback_alarms, [made](const auto &f) { return f.alarm.get() == made; });
    });
    _fallback_alarms.push_back({id, std::move(fallback)});
}

void MonitorWindow::_stop_alarm()
{
    if (_pulse_alarms)
        _pulse_alarms->stop_all();
    for (const auto &fallback : _fallback_alarms)
        fallback.alarm->stop();
    _alarms.clear();
    if (_server_wait)
        _server_wait->stop();
}

void MonitorWindow::play_alert_sound()
{
    if (!sound_enabled)
        return;
    if (!is_regular_file(_sound_path)) {
        log(QStringLiteral("Alarm missing: ") + _sound_path);
        return;
    }
    _start_alarm(false);
}

void MonitorWindow::test_sound()
{
    log(QStringLiteral("Testing tsunami alarm 5s..."));
    if (!is_regular_file(_sound_path)) {
        log(QStringLiteral("Sound missing: ") + _sound_path);
        return;
    }
    const quint64 id = _start_alarm(true);
    // The test's stop is armed as its sound begins (above); one that is never
    // heard is let go after it could have been.
    QTimer::singleShot(SERVER_WAIT_MS + 2 * TEST_SOUND_MS, this, [this, id] {
        const auto it = _alarms.find(id);
        if (it != _alarms.end() && !it->second.heard)
            _stop_one_alarm(id);
    });
}

void MonitorWindow::toggle_sound()
{
    sound_enabled = !sound_enabled;
    log(QStringLiteral("Sound ") +
        (sound_enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    _show_sound_state();
}

} // namespace swellguard
