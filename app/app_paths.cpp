// SPDX-License-Identifier: MIT
#include "app/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace swellguard {

// Finds the logo and the alarm sound by trying a fixed list of places in order. current_app_form()
// decides from the marker file which form is running, and the two resolvers build their lists from
// that form. first_existing() picks the winner, so the order of a list is its priority.
bool is_regular_file(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

AppForm current_app_form()
{
    AppForm form;
    form.executable_dir = QCoreApplication::applicationDirPath();
    form.packaged = is_regular_file(QDir(form.executable_dir).filePath(PACKAGED_MARKER));
    if (form.packaged)
        form.data_dir = form.executable_dir;
    form.code_dir = QStringLiteral(SWELLGUARD_CODE_DIR);
    return form;
}

namespace {

QString first_existing(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // A relative candidate is looked up from the working directory. cleanPath() folds "..", so
        // /src/dashboard/../sound/a.mp3 comes back as /src/sound/a.mp3.
        if (is_regular_file(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return QString();
}

} // namespace

QString _resolve_icon(const AppForm &form)
{
    const QDir base = form.packaged ? QDir(form.data_dir) : QDir::current();
    // The last entry differs from the first only in the packaged form, where the base is not the
    // working directory.
    return first_existing({base.filePath(LOGO_PATH), base.filePath(LOGO_FILE), LOGO_PATH});
}

QString _resolve_icon()
{
    return _resolve_icon(current_app_form());
}

QString _resolve_sound_path(const AppForm &form)
{
    const QString sound_dir = QStringLiteral("sound");
    QStringList candidates;
    if (form.packaged) {
        const QDir base(form.executable_dir);
        candidates << base.filePath(sound_dir + u'/' + SOUND_FILE) << base.filePath(SOUND_FILE);
    } else {
        const QDir base(form.code_dir);
        candidates
            << QDir(base.filePath(QStringLiteral(".."))).filePath(sound_dir + u'/' + SOUND_FILE)
            << base.filePath(sound_dir + u'/' + SOUND_FILE) << base.filePath(SOUND_FILE);
    }
    candidates << SOUND_PATH;
    const QString found = first_existing(candidates);
    // When nothing exists the relative path is returned all the same, so callers get a name to
    // report but must not take it as proof of a file.
    return found.isEmpty() ? SOUND_PATH : found;
}

QString _resolve_sound_path()
{
    return _resolve_sound_path(current_app_form());
}

} // namespace swellguard
