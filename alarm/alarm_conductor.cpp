// SPDX-License-Identifier: MIT
#include "alarm/alarm_conductor.h"

#include "alarm/alarm_loader.h"
#include "alarm/fallback_alarm.h"
#include "alarm/pulse_alarm_player.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace swellguard::alarm {

AlarmConductor::AlarmConductor(QObject *parent) : QObject(parent)
{
    // Nothing of the media player is made here: it is the fallback, made
    // for the alarm that needs it.
    _loader = std::make_unique<AlarmLoader>();
    connect(_loader.get(), &AlarmLoader::loaded, this, [this](const AlarmLoader::Result &result) {
        _on_loaded(result.path, result.token, result.decoded, result.ok, result.error,
                   result.source);
    });
    _pulse = std::make_unique<PulseAlarmPlayer>();
    connect(_pulse.get(), &PulseAlarmPlayer::heard, this, &AlarmConductor::_on_heard);
    connect(_pulse.get(), &PulseAlarmPlayer::ended, this, [this](quint64 id, const QString &error) {
        const auto it = _alarms.find(id);
        if (it == _alarms.end() || it->second.stage != Alarm::ON_SERVER)
            return;
        _alarms.erase(it);
        // NOTE: not an "Audio error": the server that played it went
        // away (the next alarm waits for it to come back).
        if (!error.isEmpty() && !_closing)
            Q_EMIT note(tr("Alarm cut short: the sound server went away (%1)").arg(error));
    });
    connect(_pulse.get(), &PulseAlarmPlayer::connected_changed, this, [this](bool connected) {
        if (!connected || _closing)
            return;
        _server_wait->stop();
        // The alarms that waited for the server go to it now.
        for (auto &[id, alarm] : _alarms)
            if (alarm.stage == Alarm::WAITING_FOR_SERVER)
                _play(id, std::exchange(alarm.source, nullptr));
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
                id, tr("no sound server answered within %1 s").arg(SERVER_WAIT_MS / 1000));
    });
}

AlarmConductor::~AlarmConductor()
{
    // Alarms through the media player and the sound server end first; the
    // decoding thread with them.
    _fallbacks.clear();
    _pulse.reset();
    _loader.reset();
}

void AlarmConductor::preload(const QString &path)
{
    _path = path;
    _loader->request(path, 0);
}

void AlarmConductor::set_closing()
{
    _closing = true;
}

bool AlarmConductor::sounding() const
{
    if (!_alarms.empty())
        return true;
    for (const auto &fallback : _fallbacks)
        if (fallback.alarm->sounding())
            return true;
    return false;
}

quint64 AlarmConductor::start(const QString &path, bool test)
{
    _path = path;
    const quint64 id = ++_last_id;
    Alarm alarm;
    alarm.test = test;
    _alarms.emplace(id, std::move(alarm));
    _loader->request(path, id);
    if (test) {
        // The test's stop is armed as its sound begins (_on_heard); one that
        // is never heard is let go after it could have been.
        QTimer::singleShot(SERVER_WAIT_MS + 2 * TEST_SOUND_MS, this, [this, id] {
            const auto it = _alarms.find(id);
            if (it != _alarms.end() && !it->second.heard)
                _stop_one(id);
        });
    }
    return id;
}

void AlarmConductor::_on_loaded(const QString &path, quint64 id, bool decoded, bool ok,
                                const QString &error, std::shared_ptr<SoundSource> source)
{
    // Said once for each file that does not decode, as it is found.
    if (decoded && !ok && !_closing)
        Q_EMIT note(tr("Audio error: %1: %2; %3")
                        .arg(path, error,
                             source ? tr("alarms play the sound decoded from it before")
                                    : tr("alarms have no sound to play")));
    // Whether an alarm has a sound to play at all.
    if (decoded && !_closing)
        Q_EMIT sound_file_state(source != nullptr, error);
    const auto it = _alarms.find(id);
    if (it == _alarms.end() || it->second.stage != Alarm::LOADING || _closing)
        return;
    if (!source) {
        _alarms.erase(it);
        return;
    }
    _play(id, std::move(source));
}

void AlarmConductor::_play(quint64 id, std::shared_ptr<SoundSource> source)
{
    Alarm &alarm = _alarms.at(id);
    if (force_media_player && force_media_player()) {
        _play_through_fallback(id, tr("asked for"));
        return;
    }
    if (_pulse->connected()) {
        alarm.stage = Alarm::ON_SERVER;
        _pulse->play(id, std::move(source));
        return;
    }
    // The server may be on its way (started late, or again after it went
    // away): the alarm waits a little for it.
    alarm.stage = Alarm::WAITING_FOR_SERVER;
    alarm.source = std::move(source);
    _pulse->reconnect_soon();
    if (!_server_wait->isActive())
        _server_wait->start(SERVER_WAIT_MS);
}

void AlarmConductor::_say_way(Way way, const QString &why)
{
    if (way == _way)
        return;
    const Way before = std::exchange(_way, way);
    if (way == Way::MEDIA_PLAYER)
        Q_EMIT note(tr("Alarms play through the media player: %1").arg(why));
    else if (before == Way::MEDIA_PLAYER)
        Q_EMIT note(tr("Alarms play through the sound server again"));
}

void AlarmConductor::_on_heard(quint64 id)
{
    const auto it = _alarms.find(id);
    if (it == _alarms.end() || it->second.heard)
        return;
    Alarm &alarm = it->second;
    alarm.heard = true;
    const bool test = alarm.test;
    if (alarm.stage == Alarm::ON_SERVER)
        _say_way(Way::SOUND_SERVER, {});
    // The newest alarm, heard, ends the ones before it; a test ends only
    // the tests before it, never an alert's alarm.
    std::vector<quint64> older;
    for (const auto &[other, other_alarm] : _alarms)
        if (other < id && (!test || other_alarm.test))
            older.push_back(other);
    for (const quint64 other : older)
        _stop_one(other);
    // A test sounds for its five seconds, counted from its sound.
    // NOTE: precise, as a coarse timer may fire up to 5 % (250 ms) early.
    if (test)
        QTimer::singleShot(TEST_SOUND_MS, Qt::PreciseTimer, this, [this, id] { _stop_one(id); });
}

void AlarmConductor::_stop_one(quint64 id)
{
    _pulse->stop(id);
    for (const auto &fallback : _fallbacks)
        if (fallback.id == id)
            fallback.alarm->stop();
    _alarms.erase(id);
}

void AlarmConductor::_play_through_fallback(quint64 id, const QString &reason)
{
    _say_way(Way::MEDIA_PLAYER, reason);
    _alarms.at(id).stage = Alarm::ON_MEDIA_PLAYER;
    _alarms.at(id).source.reset();
    // NOTE: made absolute for the player: a relative path would give a
    // relative file URL ("file:sound/...") that the media back end cannot open.
    auto fallback = std::make_unique<FallbackAlarm>(
        QUrl::fromLocalFile(QFileInfo(_path).absoluteFilePath()), this);
    FallbackAlarm *made = fallback.get();
    connect(made, &FallbackAlarm::error_occurred, this, &AlarmConductor::audio_error);
    connect(made, &FallbackAlarm::started, this, [this, made] {
        if (!_fallbacks.empty() && _fallbacks.back().alarm.get() == made) {
            _player_owner = made;
            Q_EMIT media_player_changed(made->player(), made->audio());
        }
    });
    connect(made, &FallbackAlarm::heard, this, [this, id] { _on_heard(id); });
    connect(made, &FallbackAlarm::finished, this, [this, made, id] {
        if (_player_owner == made) {
            _player_owner = nullptr;
            Q_EMIT media_player_changed(nullptr, nullptr);
        }
        const auto it = _alarms.find(id);
        if (it != _alarms.end() && it->second.stage == Alarm::ON_MEDIA_PLAYER)
            _alarms.erase(it);
        // NOTE: never destroyed inside its own signal: let go of here, and
        // deleted once the signal has returned (or with this object).
        for (auto f = _fallbacks.begin(); f != _fallbacks.end(); ++f) {
            if (f->alarm.get() != made)
                continue;
            f->alarm.release()->deleteLater();
            _fallbacks.erase(f);
            break;
        }
    });
    _fallbacks.push_back({id, std::move(fallback)});
}

void AlarmConductor::stop_all()
{
    _pulse->stop_all();
    for (const auto &fallback : _fallbacks)
        fallback.alarm->stop();
    _alarms.clear();
    _server_wait->stop();
}

} // namespace swellguard::alarm
