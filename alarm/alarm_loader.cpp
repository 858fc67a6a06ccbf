// SPDX-License-Identifier: MIT
#include "alarm/alarm_loader.h"

#include "alarm/alarm_decoder.h"

#include <QPointer>
#include <QThread>

namespace swellguard::alarm {

// Runs the decoder on a thread of its own, so that reading a file does not hold up the caller.
// request() queues a job to a worker object there; jobs run one at a time in order, and each
// answer comes back as a queued call that emits loaded() with the caller's token.
AlarmLoader::AlarmLoader(QObject *parent)
    : QObject(parent), _decoder(std::make_shared<AlarmDecoder>())
{
    qRegisterMetaType<swellguard::alarm::AlarmLoader::Result>();
    _thread = new QThread(this);
    _thread->setObjectName(QStringLiteral("alarm decoder"));
    _worker = new QObject;
    _worker->moveToThread(_thread);
    connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread->start();
}

AlarmLoader::~AlarmLoader()
{
    // quit() takes effect once the running job returns, so wait() may last as long as one decode.
    _thread->quit();
    _thread->wait();
}

void AlarmLoader::request(const QString &path, quint64 token)
{
    QPointer<AlarmLoader> self(this);
    QMetaObject::invokeMethod(
        _worker,
        [self, decoder = _decoder, path, token] {
            Result result;
            result.token = token;
            result.path = path;
            const int before = decoder->decodes();
            result.ok = decoder->load(path);
            // Tells a fresh decode from a remembered result, so that a bad file can be reported
            // once and not at each alarm.
            result.decoded = decoder->decodes() != before;
            result.error = decoder->error();
            result.streams = decoder->streams();
            // Asked apart from result.ok: after a failed load, an earlier sound may still be there
            // to play.
            if (decoder->has_sound())
                result.source = decoder->source();
            // NOTE: the answer is posted to the loader, and dropped with it
            // when it has gone meanwhile.
            QMetaObject::invokeMethod(
                self.data(),
                [self, result] {
                    if (self)
                        Q_EMIT self->loaded(result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace swellguard::alarm
