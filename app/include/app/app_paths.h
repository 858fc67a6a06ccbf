// SPDX-License-Identifier: MIT
#pragma once
// Where the program finds its two data files, the logo and the alarm.
//
// Swellguard runs in one of two forms. The packaged form is an installed
// application folder: the executable, its images/ and sound/ folders and a
// marker file named PACKAGED_MARKER, all side by side; that folder is also
// the data directory. Anything else is a development run, whose own code is
// the dashboard/ folder of the source tree it was built from.
#include <QString>

namespace swellguard {

inline const QString PACKAGED_MARKER = QString::fromUtf16(u"swellguard-packaged");
inline const QString LOGO_FILE = QString::fromUtf16(u"tremvale-logo.png");
inline const QString LOGO_PATH = QString::fromUtf16(u"images/tremvale-logo.png");
inline const QString SOUND_FILE = QString::fromUtf16(u"new-zealand-eas-alarm-tsunami.mp3");
inline const QString SOUND_PATH = QString::fromUtf16(u"sound/new-zealand-eas-alarm-tsunami.mp3");

struct AppForm {
    bool packaged = false;
    QString data_dir;       // packaged: where the data files were unpacked
    QString executable_dir; // the directory holding the executable
    QString code_dir;       // development run: the directory of the program's code
};

// The form of the running program (needs a QCoreApplication).
AppForm current_app_form();

// Absolute path of the logo, or empty text. Packaged: data_dir/images/…,
// data_dir/…; development run: the working directory in their place; last,
// images/tremvale-logo.png under the working directory.
QString _resolve_icon(const AppForm &form);
QString _resolve_icon();

// Path of the alarm file, never empty: the first existing candidate made
// absolute, else the relative fallback SOUND_PATH.
QString _resolve_sound_path(const AppForm &form);
QString _resolve_sound_path();

// True when path names an existing regular file (relative to the working
// directory when it is relative).
bool is_regular_file(const QString &path);

} // namespace swellguard
