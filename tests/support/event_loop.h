// SPDX-License-Identifier: MIT
#pragma once
// The application's event loop, run by a test as the program's main() runs
// it, with a bound.
#include <QCoreApplication>
#include <QTimer>

#include <optional>

namespace swellguard::test {

// Runs QCoreApplication::exec() until the loop ends, or for at most
// `limit_ms`: a loop that does not end by itself is ended there (with a
// warning saying so) rather than hang until the test runner's watchdog.
// The loop's exit status, or nothing where the bound ended it.
[[nodiscard]] inline std::optional<int> exec_for_at_most(int limit_ms)
{
    bool bound_hit = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &bound, [&bound_hit] {
        bound_hit = true;
        QCoreApplication::exit(1);
    });
    bound.start(limit_ms);
    const int status = QCoreApplication::exec();
    bound.stop();
    if (bound_hit) {
        qWarning("the event loop was still running after %d ms: ended it", limit_ms);
        return std::nullopt;
    }
    return status;
}

} // namespace swellguard::test
