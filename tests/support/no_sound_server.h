// SPDX-License-Identifier: MIT
#pragma once
// Included by a test program whose alarm must find no sound server, whatever
// the machine runs: the alarm's log lines are then the same everywhere. Set
// as the program starts, before the application object exists.
#include <QtGlobal>

namespace swellguard::test {

[[maybe_unused]] inline const bool no_sound_server =
    qputenv("PULSE_SERVER", "unix:/nonexistent/swellguard-test");

} // namespace swellguard::test
