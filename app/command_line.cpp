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
constexpr const char *QT_FLAGS[] = {"reverse", "widgetcount", "sync",   "nograb",
                                    "dograb",  "testability", "qdevel", "qdebug"};

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

const QCommandLineOption HIDDEN_OPTION(
    QStringLiteral("hidden"),
    QStringLiteral("Start with the dashboard hidden in the system tray (minimised where the "
                   "desktop has no tray); polling, alarms and warning boxes run as usual."));
const QCommandLineOption
    REPEAT_ALARM(QStringLiteral("repeat-alarm"),
                 QStringLiteral("Repeat the alarm until each warning is acknowledged."));
const QCommandLineOption OVERRIDE_MUTE(
    QStringLiteral("override-mute"),
    QStringLiteral("Sound alarms even when the output is muted: a muted or quiet output "
                   "is made audible while an alarm sounds, then set back."));

// The parser with every option the program takes (its own, help and
// version, and Qt's); `help` and `version` are set to those two.
void set_up(QCommandLineParser &parser, QCommandLineOption &help, QCommandLineOption &version)
{
    parser.setApplicationDescription(
        QStringLiteral("Desktop monitor for official tsunami bulletins: polls the Atom feeds of\n"
                       "the Pacific and National Tsunami Warning Centers, shows each bulletin,\n"
                       "and sounds an alarm and raises a warning box when a center issues a new\n"
                       "product or revises one. A second start in the same desktop session\n"
                       "brings the running dashboard back."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    help = parser.addHelpOption();
    version = parser.addVersionOption();
    parser.addOption(HIDDEN_OPTION);
    parser.addOption(REPEAT_ALARM);
    parser.addOption(OVERRIDE_MUTE);
    for (const char *name : QT_OPTIONS_WITH_VALUE) {
        QCommandLineOption option(QString::fromLatin1(name));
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

QStringList arguments_of(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

std::optional<int> exit_status_for_command_line(int argc, char *argv[])
{
    QCoreApplication::setApplicationVersion(QStringLiteral(SWELLGUARD_VERSION));

    QCommandLineParser parser;
    QCommandLineOption help(QStringLiteral("help"));
    QCommandLineOption version(QStringLiteral("version"));
    set_up(parser, help, version);
    const QStringList arguments = arguments_of(argc, argv);
    const QString usage_hint = QStringLiteral("Try 'swellguard --help' for more information.\n");
    if (!parser.parse(arguments)) {
        write(stderr, QStringLiteral("swellguard: ") + parser.errorText() + u'\n' + usage_hint);
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        write(stderr, QStringLiteral("swellguard: unexpected argument '") +
                          parser.positionalArguments().first() + QStringLiteral("'\n") +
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
