// SPDX-License-Identifier: MIT
#pragma once
// The window's state for whether its alarm can be heard and for the duty
// desk's choices: what the sound server said last, what the window says of
// it, and the timers that repeat an alarm and end a hold on the output.
#include "alarm/audibility.h"
#include "alarm/output_state.h"
#include "alarm/output_watch.h"
#include "dashboard/monitor_window.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <optional>

namespace swellguard {

struct MonitorWindow::AlarmDuty {
    std::unique_ptr<alarm::OutputWatch> watch;
    std::optional<alarm::OutputState> output; // none before the server said anything
    bool file_playable = true;
    QString file_why;
    alarm::Audibility said; // what the window says now

    // While an alert box is open and the alarm is to repeat: plays it again
    // once it has ended.
    QTimer repeat_timer;
    QElapsedTimer since_last_play;
    // While the output is held audible: ends the hold once no alarm sounds.
    QTimer hold_timer;
    bool holding = false;

    static constexpr int REPEAT_CHECK_MS = 200;
    static constexpr int HOLD_CHECK_MS = 100;
    // A repeat never starts sooner than this after the last start, so that an
    // alarm that cannot start is not tried in a tight loop.
    static constexpr int LEAST_REPEAT_GAP_MS = 1000;
};

} // namespace swellguard
