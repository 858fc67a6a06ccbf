// SPDX-License-Identifier: MIT
#pragma once
// The user's autostart entry: the desktop entry in $XDG_CONFIG_HOME/autostart
// that desktops (GNOME, KDE, Xfce and the rest) start at login, written only
// when the user asks the program to start at login and removed when they no
// longer do. An entry of that name which the program did not write is the
// user's own: it is never replaced or removed.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace swellguard {

inline constexpr char AUTOSTART_FILE_NAME[] = "org.tremvale.Swellguard.desktop";
// The key that marks an entry as the program's own.
inline constexpr char AUTOSTART_OWN_KEY[] = "X-Swellguard-Autostart";
// The option an autostart entry starts the program with.
inline constexpr char AUTOSTART_HIDDEN_OPTION[] = "--hidden";

// $XDG_CONFIG_HOME/autostart/org.tremvale.Swellguard.desktop, with
// XDG_CONFIG_HOME taken as $HOME/.config where it is unset, empty or not an
// absolute path.
QString
autostart_entry_path(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// One argument of an Exec line: as it is where it needs no quoting, else in
// double quotes with ", `, $ and \ escaped; % always doubled. The result is
// still to be escaped as a desktop entry's string value.
QString desktop_exec_argument(const QString &argument);

// The text of the program's own entry: it starts `program` in `working_dir`
// with --hidden and then `extra_options` (flags such as the alarm options on
// at that moment).
QString autostart_entry_text(const QString &program, const QString &working_dir,
                             const QStringList &extra_options);

enum class AutostartEntry {
    absent,  // no file at the path
    own,     // a file the program wrote
    foreign, // anything else at the path: the user's, left alone
};
AutostartEntry autostart_entry_at(const QString &path);

// Writes `text` to `path` (its folder made where needed), replacing only an
// entry of the program's own, in one step: a reader sees the old entry or the
// new one. Empty text on success, else why not.
QString write_autostart_entry(const QString &path, const QString &text);

// Removes the program's own entry at `path`; a foreign entry or none is left
// as it is. Empty text on success (or where there was none), else why not.
QString remove_autostart_entry(const QString &path);

} // namespace swellguard
