// SPDX-License-Identifier: MIT
#pragma once
// Dialogs that the Wayland compositor places itself. GNOME Shell places
// (over its parent, or in the middle of the monitor without one) and
// focuses only a window it knows as a modal dialog, which a client says
// through GNOME's gtk_shell1, on its own connection: here Qt's. Where the
// program is not on Wayland, or the compositor offers no gtk_shell1,
// nothing of it is done.

class QWindow;

namespace swellguard {

// How long the compositor is given to show a frame of a window before the
// window counts as not on screen (minimised, or on a workspace out of
// view).
inline constexpr int SHOWN_PROBE_MS = 300;

// Whether the compositor is one that places modal dialogs (it offers
// gtk_shell1); asked once, false off Wayland.
bool compositor_places_dialogs();

// Marks `window`, about to be shown, as a modal dialog as soon as its
// surface has its toplevel role (when it is first exposed, before its first
// frame is shown): the compositor then places it, over its transient
// parent where it has one. False, and nothing done, where the compositor
// does not place dialogs.
bool show_as_modal_dialog(QWindow *window);

// Maps `window`, a modal dialog on screen, again with no transient parent:
// a new window for the compositor, which places and focuses it on its own.
// For a dialog that the compositor hides with its parent (minimised by the
// user from the shell's side). Qt's window stays shown throughout, so a
// dialog's event loop goes on.
void map_again_on_its_own(QWindow *window);

// Whether the compositor shows `window` (mapped) on screen: it is asked for
// a frame of it, and given SHOWN_PROBE_MS (at most that long on the GUI
// thread). False where the window has no surface; true off Wayland.
bool compositor_shows(QWindow *window);

} // namespace swellguard
