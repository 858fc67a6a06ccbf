// SPDX-License-Identifier: MIT
#pragma once
// The program's command line: --help and --version answer and end the
// program before any window or connection is made; anything else it does
// not know ends it with status 2. The program's own options say how it
// starts and tick choices of the Settings page.
#include <optional>

namespace swellguard {

// The status to exit with at once, or nothing when the program should run.
// Reads argv only (no application object is needed); Qt's own options, such
// as -platform or -style, are left for QApplication.
std::optional<int> exit_status_for_command_line(int argc, char *argv[]);

struct StartOptions {
    bool hidden = false;        // --hidden
    bool repeat_alarm = false;  // --repeat-alarm
    bool override_mute = false; // --override-mute
};
// The program's own options; call after exit_status_for_command_line said the program runs.
StartOptions start_options_from_command_line(int argc, char *argv[]);

} // namespace swellguard
