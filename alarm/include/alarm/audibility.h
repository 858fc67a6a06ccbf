// SPDX-License-Identifier: MIT
#pragma once
// Whether the alarm could be heard, and if not, what to tell the user: a
// pure function of the output's state, the sound switch and the alarm file.
#include "alarm/output_state.h"

#include <QString>

namespace swellguard::alarm {

struct Audibility {
    enum class Kind {
        Heard,       // nothing to say
        SwitchedOff, // the user switched sound alerts off: said plainly
        Unheard,     // an alarm would be lost: said as a fault
    };
    Kind kind = Kind::Heard;
    // Why, in a few words ("the output "X" is muted"); empty when heard.
    QString reason;
    // What to do about it ("unmute it"); may be empty.
    QString remedy;

    bool heard() const { return kind == Kind::Heard; }
    // The health strip's line, which is also the log's and the tray's:
    // empty when heard.
    QString line() const;
    friend bool operator==(const Audibility &, const Audibility &) = default;
};

// `output` is what the sound server said last, or null before it has said
// anything (nothing is claimed then); `file_playable` and `file_why` say
// whether the alarm file decodes, and why not.
Audibility alarm_audibility(const OutputState *output, bool sound_enabled, bool file_playable,
                            const QString &file_why = {});

} // namespace swellguard::alarm
