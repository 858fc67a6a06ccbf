// SPDX-License-Identifier: MIT
#pragma once
// One monitor per desktop session: the first program to start owns a
// well-known name on the D-Bus session bus; a later start asks it to show its
// dashboard and ends. Without a session bus every start runs on its own.
#include <QObject>

#include <functional>

namespace swellguard {

inline constexpr char SESSION_BUS_NAME[] = "org.tremvale.Swellguard";
inline constexpr char SESSION_BUS_PATH[] = "/org/tremvale/Swellguard";

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tremvale.Swellguard")

public:
    // True when a monitor already runs in this session and has been asked to
    // show its dashboard: this start should end. Otherwise this program now
    // owns the name (or there is no session bus) and should run.
    bool hand_over_to_running();

    // What Activate does once the dashboard exists.
    std::function<void()> on_activate;

public Q_SLOTS:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Activate();
};

} // namespace swellguard
