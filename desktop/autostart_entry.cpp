// SPDX-License-Identifier: MIT
#include "desktop/autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace swellguard {

namespace {

// A desktop entry's own file is a few hundred bytes; a bigger one is not the
// program's and is not read further.
constexpr qint64 OWN_ENTRY_MAX_BYTES = 64 * 1024;

// A desktop entry's string value: backslash and control characters escaped.
QString escaped_value(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // Each character is looked at once and the result is built apart, so a backslash added
        // here is never escaped a second time.
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace

QString autostart_entry_path(const QProcessEnvironment &env)
{
    QString config = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = env.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
    // cleanPath drops doubled slashes, so a configuration folder given with a trailing slash
    // yields the same path as one without.
    return QDir::cleanPath(config + QStringLiteral("/autostart/") +
                           QString::fromLatin1(AUTOSTART_FILE_NAME));
}

QString desktop_exec_argument(const QString &argument)
{
    // The reserved characters of the Exec key, which need the argument quoted.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString plain = argument;
    plain.replace(u'%', QStringLiteral("%%"));
    // An empty argument must be quoted too: left bare, it would vanish when the Exec line is
    // joined with spaces. The percent sign is not a reserved character, so 100% becomes 100%%
    // without quotes.
    const bool needs_quotes =
        argument.isEmpty() ||
        std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    if (!needs_quotes)
        return plain;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : plain) {
        // Inside double quotes only these four still need a backslash; the other reserved
        // characters are covered by the quotes. For example, /opt/a $b becomes "/opt/a \$b".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

QString autostart_entry_text(const QString &program, const QString &working_dir,
                             const QStringList &extra_options)
{
    QStringList exec{desktop_exec_argument(program), QString::fromLatin1(AUTOSTART_HIDDEN_OPTION)};
    for (const QString &option : extra_options)
        exec << desktop_exec_argument(option);
    // Exec goes through two layers, quoting per argument and then string escaping over the joined
    // line, so one backslash in the program's path ends up as four. Path is a plain string and
    // gets only the second layer. The marker key has to stay in this one group, since
    // autostart_entry_at looks for it nowhere else.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Swellguard\n"
                          "GenericName=Tsunami Bulletin Monitor\n"
                          "Comment=Watch official tsunami bulletins from login, in the tray\n"
                          "Exec=") +
           escaped_value(exec.join(u' ')) + QStringLiteral("\nPath=") + escaped_value(working_dir) +
           QStringLiteral("\n"
                          "Icon=org.tremvale.Swellguard\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n") +
           QString::fromLatin1(AUTOSTART_OWN_KEY) + QStringLiteral("=true\n");
}

AutostartEntry autostart_entry_at(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link test keeps such a link
    // from passing as absent and being replaced.
    if (!info.exists() && !info.isSymLink())
        return AutostartEntry::absent;
    // isFile() is also true for a link to a file, hence the separate link test. The size is
    // checked before readAll() below, which bounds what is loaded.
    if (!info.isFile() || info.isSymLink() || info.size() > OWN_ENTRY_MAX_BYTES)
        return AutostartEntry::foreign;
    QFile file(path);
    // An entry that can't be read can't be shown to be the program's own, so it counts as the
    // user's.
    if (!file.open(QIODevice::ReadOnly))
        return AutostartEntry::foreign;
    // The marker counts in the entry's main group only.
    const QString own_line = QString::fromLatin1(AUTOSTART_OWN_KEY) + QStringLiteral("=true");
    bool in_main_group = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Any other group header clears the flag, so a marker below a later group is ignored.
        if (line.startsWith(u'['))
            in_main_group = line == u"[Desktop Entry]";
        else if (in_main_group && line == own_line)
            return AutostartEntry::own;
    }
    return AutostartEntry::foreign;
}

QString write_autostart_entry(const QString &path, const QString &text)
{
    if (autostart_entry_at(path) == AutostartEntry::foreign)
        return QCoreApplication::translate("AutostartEntry",
                                           "%1 is not Swellguard's own entry and is left as it is")
            .arg(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QCoreApplication::translate("AutostartEntry", "could not make the folder %1")
            .arg(folder);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a return before
    // that leaves the old entry untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QCoreApplication::translate("AutostartEntry", "could not write %1: %2")
            .arg(path, file.errorString());
    const QByteArray bytes = text.toUtf8();
    // The count is compared in UTF-8 bytes, not characters, and a short or failed write skips the
    // commit.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QCoreApplication::translate("AutostartEntry", "could not write %1: %2")
            .arg(path, file.errorString());
    return {};
}

QString remove_autostart_entry(const QString &path)
{
    // Absent and foreign both return the empty text, so a caller can't tell from it whether a file
    // was removed.
    if (autostart_entry_at(path) != AutostartEntry::own)
        return {};
    QFile file(path);
    if (!file.remove())
        return QCoreApplication::translate("AutostartEntry", "could not remove %1: %2")
            .arg(path, file.errorString());
    return {};
}

} // namespace swellguard
