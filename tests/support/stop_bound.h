// SPDX-License-Identifier: MIT
#pragma once
// How long a stop during the poller's pause may take in the tests: the slice
// under way, plus a margin for a loaded machine that still fails a stop that
// takes a second slice.
#include "feeds/atom_poller.h"

#include <QElapsedTimer>
#include <QTest>

namespace swellguard::test {

// NOTE: measured with every core busy (twice as many spinning processes as
// cores) in the plain, AddressSanitizer and ThreadSanitizer builds, stopping
// 15 ms into a slice as the tests do: 72 stops of the poller alone or of a
// window close (poller and a playing alarm) took 170 to 204 ms; a 200 ms
// sleep overran by at most 4 ms. A stop that sleeps a second slice took
// 380 to 386 ms. The margin leaves room for a slow two-core machine.
inline constexpr qint64 STOP_MARGIN_MS = 120;
inline constexpr qint64 STOP_BOUND_MS = qint64(PAUSE_SLICE_MS) + STOP_MARGIN_MS;
static_assert(STOP_BOUND_MS < 2 * qint64(PAUSE_SLICE_MS), "a two-slice stop must fail");

// Waits until just after the start of a pause slice, `since_pause` having
// been started when the pause began: a stop then finds almost a whole slice
// ahead, so a stop that sleeps one more slice is over STOP_BOUND_MS.
inline void wait_until_slice_started(const QElapsedTimer &since_pause)
{
    constexpr qint64 slice = qint64(PAUSE_SLICE_MS);
    const qint64 now = since_pause.elapsed();
    QTest::qWait(int((now / slice + 1) * slice + 15 - now));
}

} // namespace swellguard::test
