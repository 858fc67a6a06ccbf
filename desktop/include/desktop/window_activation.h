// SPDX-License-Identifier: MIT
#pragma once
// How a window is brought back to the user: asked for the focus, and, on
// Wayland, where the compositor does not show it (minimised without the
// program seeing it), mapped again.
#include <functional>

class QString;
class QWidget;

namespace swellguard {

// How long a window asked for a frame waits for it: Qt's Wayland plugin
// takes a window whose frame callback is 100 ms late for not exposed.
inline constexpr int UNSEEN_PROBE_MS = 300;

// Gives `token` (a launcher's, or a notification server's for a click) to
// the next activation request of a window, on Wayland: Qt's Wayland plugin
// takes it from XDG_ACTIVATION_TOKEN there, and clears it. Elsewhere, and
// for an empty token, nothing. The one place the program writes it.
// NOTE: a write of the environment, on the GUI thread. The poller's thread
// reads none during a request (the proxy settings are read at start).
void use_activation_token(const QString &token);

// Asks for the user's attention to `window` (QApplication::alert), and on
// Wayland also through the compositor's activation protocol, with a token
// that lets it mark the window as demanding attention where it does not
// give it the focus.
void ask_for_attention(QWidget *window);

// Brings `window` forward for an activation: `show` shows, raises and
// activates it. Where it has not become the active window a moment later
// (the compositor refused the focus, or was given no token to grant it
// for) it is mapped again, which undoes a minimise the program cannot see
// on Wayland, and asks for attention (ask_for_attention).
void bring_forward(QWidget *window, const std::function<void()> &show);

// On Wayland: `window`, shown but not the active window, is asked for a
// frame; where none comes within UNSEEN_PROBE_MS (the compositor does not
// show it) it is hidden and shown again, a new mapping, and `mapped_again`
// runs. A window on screen keeps its place as the same window. Nothing
// happens where `still_wanted` says no by then, or elsewhere than Wayland.
void map_again_if_unseen(QWidget *window, const std::function<bool()> &still_wanted,
                         const std::function<void()> &mapped_again);

} // namespace swellguard
