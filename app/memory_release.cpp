// SPDX-License-Identifier: MIT
#include "app/memory_release.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <malloc.h>

namespace swellguard {

namespace {

constexpr int RELEASE_DELAY_MS = 200;

// NOTE: glibc's allocator raises its threshold for giving a block a mapping
// of its own each time such a block is freed, up to 32 MiB. After one very
// large text (a few MiB as UTF-16) is freed, every later block up to its
// size comes from the heaps instead, and a thread's heap (the poller's,
// where feeds are read) keeps its free top resident, which malloc_trim does
// not hand back. Fixed thresholds keep large blocks in mappings of their own,
// returned to the system as they are freed.
constexpr int OWN_MAPPING_BYTES = 256 * 1024;
constexpr int KEPT_FREE_TOP_BYTES = 1024 * 1024;

const bool thresholds_fixed = [] {
    mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_BYTES);
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE_TOP_BYTES);
    return true;
}();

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
