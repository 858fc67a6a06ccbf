// SPDX-License-Identifier: MIT
#pragma once
// An xdg-activation token asked of the Wayland compositor with no input
// event behind it. A window activated with it is one the compositor may
// not give the focus to; GNOME Shell and KWin then mark it as demanding the
// user's attention ("... is ready", a highlighted task bar entry), which a
// window activated with no token at all never gets.
#include <QString>

namespace swellguard {

// How long the compositor is given to hand out the token, and how long the
// token is kept usable after (its connection stays open that long).
inline constexpr int ATTENTION_TOKEN_WAIT_MS = 250;
inline constexpr int ATTENTION_TOKEN_KEPT_MS = 5000;

// The token, asked for on a connection of its own to the compositor that
// WAYLAND_DISPLAY names; empty where there is none, it offers no
// xdg-activation, or it has not answered within ATTENTION_TOKEN_WAIT_MS.
QString wayland_attention_token();

} // namespace swellguard
