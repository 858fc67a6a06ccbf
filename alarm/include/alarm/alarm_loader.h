// SPDX-License-Identifier: MIT
#pragma once
// AlarmLoader: the alarm's file decoded on a thread of its own, never on the
// caller's. Each request looks at the file at the path and decodes it where
// it is not the one decoded last; the answer comes back to the caller's
// thread with a new playback of the sound there is to play.
#include "alarm/sound_source.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace swellguard::alarm {

class AlarmDecoder;

class AlarmLoader : public QObject {
    Q_OBJECT

public:
    struct Result {
        quint64 token = 0;                   // the request's
        QString path;                        // the file looked at
        bool decoded = false;                // decoded anew for this request
        bool ok = false;                     // the file at the path decoded (now or before)
        QString error;                       // why not, in the decoder's words
        bool streams = false;                // the sound is decoded as it plays
        std::shared_ptr<SoundSource> source; // a new playback, null where nothing decoded
    };

    explicit AlarmLoader(QObject *parent = nullptr);
    // Waits for a decode under way.
    ~AlarmLoader() override;

    // Looks at (and decodes where needed) the file at `path`; loaded() then
    // answers, in the order asked.
    void request(const QString &path, quint64 token);

Q_SIGNALS:
    void loaded(const swellguard::alarm::AlarmLoader::Result &result);

private:
    QThread *_thread = nullptr;
    QObject *_worker = nullptr;             // lives on _thread
    std::shared_ptr<AlarmDecoder> _decoder; // used on _thread only
};

} // namespace swellguard::alarm
