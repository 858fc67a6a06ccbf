// SPDX-License-Identifier: MIT
// The program's command line, run as a user runs it: help and version
// answer without a display, unknown input ends with status 2; and what the
// program's own options ask of a start.
#include "app/command_line.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <optional>
#include <vector>

namespace {

// Most tests here start the built program as a child process and compare its exit status, standard
// output and standard error with what is expected. run_program does that step and hands the three
// results back in a Run. The last test starts no process: it builds an argv by hand and calls the
// two command-line functions directly, since a start that goes ahead has no output to read the
// options from.
struct Run {
    // Stays -1 when the program did not end by itself. The tests expect 0, 1 or 2, so a crash or a
    // time-out cannot pass for an answer.
    int status = -1;
    QString out;
    QString err;
};

// No display and no platform: an option that reached the window would make
// Qt abort for want of one.
Run run_program(const QStringList &args)
{
    QProcess p;
    // Starts from the test's own environment, so that whatever else the program needs to run
    // carries over.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SWELLGUARD_PROGRAM), args);
    // Also false when the program could not be started. The second wait lets the killed child end
    // before p is destroyed, and the Run returned keeps status -1.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

// Qt Test pairs slots by name: answers runs once for each row of answers_data, and startOptions
// likewise. Slots with no such partner run once.
class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // Both text columns hold beginnings, not whole outputs. An empty out_starts matches any
        // output, so the rows with status 2 check nothing on standard output, while an empty
        // err_starts demands that standard error be empty.
        QTest::addColumn<QString>("out_starts");
        QTest::addColumn<QString>("err_starts");
        const QString usage = QStringLiteral("Usage: swellguard [options]\n");
        const QString version = QStringLiteral("swellguard " SWELLGUARD_VERSION "\n");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QString();
        QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << usage << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QString();
        QTest::newRow("help after --hidden")
            << QStringList{"--hidden", "--help"} << 0 << usage << QString();
        // The value has to be taken together with its option: "fusion" read by itself would be a
        // stray argument and end with status 2, as "feed.xml" does below.
        QTest::newRow("help after a Qt option")
            << QStringList{"-style", "fusion", "--help"} << 0 << usage << QString();
        QTest::newRow("unknown option")
            << QStringList{"--poll=5"} << 2 << QString()
            << QStringLiteral("swellguard: Unknown option 'poll'.\n"
                              "Try 'swellguard --help' for more information.\n");
        QTest::newRow("unknown short option")
            << QStringList{"-x"} << 2 << QString()
            << QStringLiteral("swellguard: Unknown option 'x'.\n");
        QTest::newRow("an argument")
            << QStringList{"feed.xml"} << 2 << QString()
            << QStringLiteral("swellguard: unexpected argument 'feed.xml'\n");
        // Each of Qt's own options, in the forms Qt reads, reaches Qt: the
        // help after it still answers, where an unknown option would end
        // with status 2 first.
        const QList<QStringList> qt_options = {
            {"-platform", "xcb"},
            {"-platform=offscreen"},
            {"--platform", "xcb"},
            {"-platformpluginpath", "/nonexistent"},
            {"-platformtheme", "gtk3"},
            {"-plugin", "evdevmouse"},
            {"-qwindowgeometry", "100x100+50+50"},
            {"-qwindowicon", "icon.png"},
            {"-qwindowtitle", "Title"},
            {"-reverse"},
            {"-session", "1234"},
            {"-display", ":0"},
            {"-geometry", "100x100+50+50"},
            {"-title", "Title"},
            {"-icon", "icon.png"},
            {"-name", "swellguard"},
            {"-visual", "0x21"},
            {"-style", "fusion"},
            {"-style=fusion"},
            {"-stylesheet", "sheet.qss"},
            {"-stylesheet=sheet.qss"},
            {"-widgetcount"},
            {"-qmljsdebugger=port:1234,block"},
            {"-qmljsdebugger", "port:1234"},
            {"-testability"},
            {"--testability"},
            {"-sync"},
            {"-nograb"},
            {"-dograb"},
            {"-qdevel"},
            {"-qdebug"},
        };
        // The first entry becomes the row "Qt's -platform xcb" with the arguments -platform, xcb,
        // --help.
        for (const QStringList &option : qt_options)
            QTest::newRow(qPrintable(u"Qt's " + option.join(u' ')))
                << option + QStringList{"--help"} << 0 << usage << QString();
        // Here the option comes last, with no --help after it that could be taken as its value.
        QTest::newRow("Qt option without its value")
            << QStringList{"-platform"} << 2 << QString()
            << QStringLiteral("swellguard: Missing value after '-platform'.\n");
    }
    void answers()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out_starts);
        QFETCH(QString, err_starts);
        const Run run = run_program(args);
        QCOMPARE(run.status, status);
        QVERIFY2(run.out.startsWith(out_starts), qPrintable(run.out));
        if (err_starts.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.startsWith(err_starts), qPrintable(run.err));
    }

    // The help names what a user can pass, and none of Qt's own options.
    void helpListsTheProgramsOptions()
    {
        const Run run = run_program({QStringLiteral("--help")});
        QVERIFY(run.out.contains(QStringLiteral("--version")));
        QVERIFY(run.out.contains(QStringLiteral("tsunami")));
        QVERIFY(run.out.contains(QStringLiteral("--hidden")));
        // The text is also part of "--platform" and "-platformtheme", so this one check rules
        // those out too.
        QVERIFY(!run.out.contains(QStringLiteral("-platform")));
    }

    // The duty desk's two options are listed, each with what it does, and
    // a start with them is not refused (the display is then what is missing).
    void dutyOptions()
    {
        const Run help = run_program({QStringLiteral("--help")});
        // The spacing is part of the match: three spaces after the 14 characters of --repeat-alarm
        // and two after the 15 of --override-mute put both descriptions in the same column.
        QVERIFY2(help.out.contains(QStringLiteral(
                     "--repeat-alarm   Repeat the alarm until each warning is acknowledged.")),
                 qPrintable(help.out));
        QVERIFY2(help.out.contains(
                     QStringLiteral("--override-mute  Sound alarms even when the output is muted")),
                 qPrintable(help.out));
        for (const QString &option :
             {QStringLiteral("--repeat-alarm"), QStringLiteral("--override-mute")}) {
            const Run run = run_program({option});
            // Status 1 tells a missing display from a refused option, which would give 2.
            QCOMPARE(run.status, 1);
            QVERIFY2(run.err.startsWith(QStringLiteral("swellguard: cannot open a display")),
                     qPrintable(run.err));
        }
    }

    void startOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("--hidden") << QStringList{"--hidden"} << true;
        QTest::newRow("-hidden") << QStringList{"-hidden"} << true;
        QTest::newRow("--hidden among Qt's options")
            << QStringList{"-style", "fusion", "--hidden", "-reverse"} << true;
        // The word after -title is that option's value, so it must not count as the program's own
        // --hidden.
        QTest::newRow("a Qt option's value that reads --hidden")
            << QStringList{"-title", "--hidden"} << false;
        QTest::newRow("only Qt's options") << QStringList{"-platform", "xcb"} << false;
    }
    void startOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, hidden);
        // Owns the bytes that argv points into, so it must be complete before the pointers are
        // taken and stay unchanged while they are used.
        std::vector<QByteArray> storage{QByteArrayLiteral("swellguard")};
        for (const QString &arg : args)
            storage.push_back(arg.toLocal8Bit());
        std::vector<char *> argv;
        // By reference, because data() has to give the stored element's own writable buffer; a
        // copy's would be gone after each pass.
        for (QByteArray &arg : storage)
            argv.push_back(arg.data());
        // Ends the array as main's argv ends. argc leaves it out: for --hidden alone, argc is 2
        // and argv has three entries.
        argv.push_back(nullptr);
        const int argc = static_cast<int>(storage.size());
        // No exit status means that the start goes ahead. A failure here leaves the test, so the
        // options are compared only for a command line that was accepted.
        QCOMPARE(swellguard::exit_status_for_command_line(argc, argv.data()), std::nullopt);
        QCOMPARE(swellguard::start_options_from_command_line(argc, argv.data()).hidden, hidden);
    }
};

// Runs without a GUI application, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
