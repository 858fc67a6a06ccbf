// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace swellguard {

namespace {

// Options QCoreApplication, QGuiApplication, QApplication and the X11
// platform plugin take for themselves, with and without a value (either as
// "-name value" or "-name=value"): accepted here so that they reach Qt, never
// shown in help.
constexpr const char *QT_OPTIONS_WITH_VALUE[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title",   "icon",
    "visual",      "qmljsdebugger"};
// Kept apart from the options with a value because the parser must know not to take the next
// argument: in "-reverse --hidden", a value-taking "reverse" would swallow "--hidden" as its
// value.
constexpr const char *QT_FLAGS[] = {"reverse", "widgetcount", "sync",   "nograb",
                                    "dograb",  "testability", "qdevel", "qdebug"};

void write(std::FILE *stream, const QString &text)
{
    // The temporary byte array lives until the end of this statement, so the pointer stays valid
    // for the whole call.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// These three are shared by set_up, which registers described copies of them, and by
// start_options_from_command_line, which asks for them. The parser matches by name, so the copies
// and these originals must keep the same names.
const QCommandLineOption HIDDEN_OPTION(QStringLiteral("hidden"));
const QCommandLineOption REPEAT_ALARM(QStringLiteral("repeat-alarm"));
const QCommandLineOption OVERRIDE_MUTE(QStringLiteral("override-mute"));

// An option as help shows it; the description is translated when help is
// made, not when the program is loaded.
QCommandLineOption described(QCommandLineOption option, const QString &description)
{
    // `option` is a copy, so the shared constants above stay without a description.
    option.setDescription(description);
    return option;
}

// The parser with every option the program takes (its own, help and
// version, and Qt's); `help` and `version` are set to those two.
void set_up(QCommandLineParser &parser, QCommandLineOption &help, QCommandLineOption &version)
{
    // The macro only marks the text for extraction; the lookup happens in translate() below, which
    // finds it only under the same "CommandLine" context.
    const char *const description = QT_TRANSLATE_NOOP(
        "CommandLine", "Desktop monitor for official tsunami bulletins: polls the Atom feeds of\n"
                       "the Pacific and National Tsunami Warning Centers, shows each bulletin,\n"
                       "and sounds an alarm and raises a warning box when a center issues a new\n"
                       "product or revises one. A second start in the same desktop session\n"
                       "brings the running dashboard back.");
    parser.setApplicationDescription(QCoreApplication::translate("CommandLine", description));
    // By default Qt reads "-platform" as a run of one-letter options; this makes it the same as
    // "--platform", the form Qt's own options come in.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Also registers "help-all", which exit_status_for_command_line asks for by name.
    help = parser.addHelpOption();
    version = parser.addVersionOption();
    parser.addOption(described(
        HIDDEN_OPTION, QCoreApplication::translate(
                           "CommandLine", "Start with the dashboard hidden in the system tray "
                                          "(minimised where the desktop has no tray); "
                                          "polling, alarms and warning boxes run as "
                                          "usual.")));
    parser.addOption(described(
        REPEAT_ALARM, QCoreApplication::translate(
                          "CommandLine", "Repeat the alarm until each warning is acknowledged.")));
    parser.addOption(described(
        OVERRIDE_MUTE, QCoreApplication::translate(
                           "CommandLine", "Sound alarms even when the output is muted: a muted or "
                                          "quiet output is made audible while an alarm "
                                          "sounds, then set back.")));
    for (const char *name : QT_OPTIONS_WITH_VALUE) {
        QCommandLineOption option(QString::fromLatin1(name));
        // A value name is what makes the option take a value: without it, "-platform xcb" would
        // leave "xcb" as a positional argument, and the program would exit with status 2.
        option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : QT_FLAGS) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The program name in argv[0] is kept, since QCommandLineParser::parse() skips the first entry.
QStringList arguments_of(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

// An empty result means the start goes on; otherwise the caller gets the exit status, 0 after help
// or version and 2 after a usage error. Errors are checked first, so "--help extra" reports
// "extra" and returns 2.
std::optional<int> exit_status_for_command_line(int argc, char *argv[])
{
    QCoreApplication::setApplicationVersion(QStringLiteral(SWELLGUARD_VERSION));

    QCommandLineParser parser;
    QCommandLineOption help(QStringLiteral("help"));
    QCommandLineOption version(QStringLiteral("version"));
    set_up(parser, help, version);
    const QStringList arguments = arguments_of(argc, argv);
    const QString usage_hint = QCoreApplication::translate(
        "CommandLine", "Try 'swellguard --help' for more information.\n");
    // parse() only reports failure, as for an unknown option or a missing value, whereas process()
    // would exit by itself and needs an application object.
    if (!parser.parse(arguments)) {
        write(stderr, QStringLiteral("swellguard: ") + parser.errorText() + u'\n' + usage_hint);
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        write(stderr,
              QCoreApplication::translate("CommandLine", "swellguard: unexpected argument '%1'\n")
                      .arg(parser.positionalArguments().first()) +
                  usage_hint);
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // With no application object yet, Qt cannot name the program itself.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("swellguard"));
        write(stdout, text);
        return 0;
    }
    if (parser.isSet(version)) {
        write(stdout,
              QStringLiteral("swellguard ") + QCoreApplication::applicationVersion() + u'\n');
        return 0;
    }
    return std::nullopt;
}

// Parses the arguments afresh with the same option set. It prints nothing: on a parse error the
// options come back as StartOptions initialises them, and reporting is left to
// exit_status_for_command_line.
StartOptions start_options_from_command_line(int argc, char *argv[])
{
    QCommandLineParser parser;
    QCommandLineOption help(QStringLiteral("help"));
    QCommandLineOption version(QStringLiteral("version"));
    set_up(parser, help, version);
    StartOptions options;
    if (!parser.parse(arguments_of(argc, argv)))
        return options;
    options.hidden = parser.isSet(HIDDEN_OPTION);
    options.repeat_alarm = parser.isSet(REPEAT_ALARM);
    options.override_mute = parser.isSet(OVERRIDE_MUTE);
    return options;
}

} // namespace swellguard
