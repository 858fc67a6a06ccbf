// SPDX-License-Identifier: MIT
#pragma once
// What the sound server says of the default output, and of the program's own
// streams, as far as the alarm is concerned: whether an alarm played now
// could reach a loudspeaker.
#include <QString>

namespace swellguard::alarm {

struct OutputState {
    bool server = false;     // a sound server answers
    bool has_output = false; // the server has a default output
    QString sink_name, sink_description;
    bool dummy = false; // PulseAudio's auto_null "Dummy Output" stand-in for no card
    bool muted = false;
    int volume_percent = 100; // loudest channel, percent of normal
    // The program's own alarm streams sounding now, as the mixer shows and
    // sets them: muted only where every one of them is, and the loudest
    // unmuted one's volume (with none sounding: unmuted, 100 %).
    bool stream_muted = false;
    int stream_volume_percent = 100;
    friend bool operator==(const OutputState &, const OutputState &) = default;
};

} // namespace swellguard::alarm
