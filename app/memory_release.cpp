// SPDX-License-Identifier: MIT
#include "app/memory_release.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <malloc.h>

namespace swellguard {

namespace {

constexpr int RELEASE_DELAY_MS = 200;

} // namespace

void release_freed_memory_soon()
{
    static QPointer<QTimer> timer;
    if (timer.isNull()) {
        QCoreApplication *app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(RELEASE_DELAY_MS);
        QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
    }
    timer->start(); // from now: what is freed meanwhile goes too
}

} // namespace swellguard
