// SPDX-License-Identifier: MIT
#pragma once
// Which environment variables are read off the main thread: getenv_watch.cpp,
// linked into a test executable (with its symbols exported), takes the place
// of the C library's getenv and secure_getenv for the whole process.
#include <QStringList>

namespace swellguard::test {

// Starts noting afresh, or stops.
void watch_getenv(bool on);
// The names read through getenv or secure_getenv on any thread but the
// process's first while watching, in order (the first 256).
QStringList getenv_off_main_thread();

} // namespace swellguard::test
