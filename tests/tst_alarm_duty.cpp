// SPDX-License-Identifier: MIT
// Where the window says that an alarm could not be heard, given states of
// the sound server's default output as the watch reports them: the health
// strip's line (on every page), the Settings line, the tray's tool tip, the
// log (once per change) and the strip's notification for a screen reader;
// nothing while the alarm could be heard. And the program's own options that
// tick the duty desk's choices.
#include "alarm/output_state.h"
#include "app/command_line.h"
#include "dashboard/monitor_window.h"
#include "support/no_sound_server.h"
#include "support/window_helpers.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using swellguard::FeedTable;
using swellguard::MonitorWindow;
using swellguard::alarm::OutputState;
using swellguard::test::log_lines;

namespace {

OutputState output(bool muted, int volume_percent)
{
    OutputState state;
    state.server = true;
    state.has_output = true;
    state.sink_name = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");
    state.sink_description = QStringLiteral("Built-in Audio Analog Stereo");
    state.muted = muted;
    state.volume_percent = volume_percent;
    return state;
}

const QString MUTED = QStringLiteral(
    "Alarm: cannot be heard: the output \"Built-in Audio Analog Stereo\" is muted; unmute it");
const QString SILENT = QStringLiteral("Alarm: cannot be heard: the output \"Built-in Audio "
                                      "Analog Stereo\" is at 0 % volume; turn it up");
const QString AGAIN =
    QStringLiteral("Alarm: can be heard again on the output \"Built-in Audio Analog Stereo\"");

// What the strip's notifications for assistive technology are named now.
QStringList notifications_of(QWidget *strip)
{
    QStringList names;
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(strip);
    for (int i = 0; shown && i < shown->childCount(); ++i) {
        if (QAccessibleInterface *child = shown->child(i);
            child && child->role() == QAccessible::Notification)
            names << child->text(QAccessible::Name);
    }
    return names;
}

// What the window shows of the alarm's audibility, in one line per place.
struct Shown {
    QString strip; // empty where the line is hidden
    bool amber = false;
    QString settings;
    QString tool_tip;
};

Shown shown_by(MonitorWindow &w)
{
    QLabel *line = w.health_strip->alarm_label;
    return {line->isVisible() ? line->text() : QString(),
            line->isVisible() && line->styleSheet().contains(u"#ffe08a"),
            w.sound_state_label->text(), w.tray->toolTip()};
}

} // namespace

class TestAlarmDuty : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR)); }

    // Muted, then at 0 %, then fine: each change is shown everywhere and
    // logged once; a report that changes nothing says nothing.
    void saysWhyTheAlarmCannotBeHeard()
    {
        MonitorWindow w(FeedTable{});
        w.resize(1000, 950);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        const auto check = [&](const Shown &expected) {
            const Shown now = shown_by(w);
            QCOMPARE(now.strip, expected.strip);
            QCOMPARE(now.amber, expected.amber);
            QCOMPARE(now.settings, expected.settings);
            QCOMPARE(now.tool_tip, expected.tool_tip);
            QCOMPARE(w.alarm_audibility_line(), expected.strip);
        };
        const Shown fine{QString(), false, QStringLiteral("Sound alerts: on"),
                         QStringLiteral("Swellguard")};
        check(fine);

        w._on_output_state(output(false, 100));
        check(fine);
        QCOMPARE(log_lines(w.page_logs), QStringList());

        w._on_output_state(output(true, 100));
        check({MUTED, true,
               "Sound alerts: on (cannot be heard: the output \"Built-in Audio Analog Stereo\" "
               "is muted)",
               u"Swellguard\n" + MUTED});
        QVERIFY(notifications_of(w.health_strip).contains(MUTED));
        w._on_output_state(output(true, 100)); // the same again: nothing new

        w._on_output_state(output(false, 0));
        check({SILENT, true,
               "Sound alerts: on (cannot be heard: the output \"Built-in Audio Analog Stereo\" "
               "is at 0 % volume)",
               u"Swellguard\n" + SILENT});
        QVERIFY(notifications_of(w.health_strip).contains(SILENT));

        w._on_output_state(output(false, 40));
        check(fine);
        QVERIFY(notifications_of(w.health_strip).contains(u"Alarm: can be heard again"));
        QCOMPARE(log_lines(w.page_logs), (QStringList{MUTED, SILENT, AGAIN}));
    }

    // The strip's line is under the centers' lines, outside the pages: it
    // shows whichever page is on screen.
    void lineOnEveryPage()
    {
        MonitorWindow w(FeedTable{});
        w.resize(1000, 950);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._on_output_state(OutputState{});
        const QString none = QStringLiteral(
            "Alarm: cannot be heard: no sound server answers; start the desktop's sound service");
        QLabel *line = w.health_strip->alarm_label;
        for (int row = 0; row < w.sidebar->count(); ++row) {
            w.sidebar->setCurrentRow(row);
            QVERIFY2(line->isVisible(), qPrintable(w.sidebar->item(row)->text()));
            QCOMPARE(line->text(), none);
        }
        const QList<QLabel *> centers = w.health_strip->health_labels.values();
        for (QLabel *center : centers)
            QVERIFY(line->geometry().top() > center->geometry().bottom());
        QCOMPARE(log_lines(w.page_logs), QStringList{none});
    }

    // Sound alerts off is the user's choice: said plainly, and the switch's
    // own log line is the only one; switched on again onto a muted output,
    // the fault is said.
    void soundOffIsPlain()
    {
        MonitorWindow w(FeedTable{});
        w.resize(1000, 950);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._on_output_state(output(false, 100));
        const QString off = QStringLiteral("Alarm: off: sound alerts are switched off in Settings");
        QTest::mouseClick(w.sound_button, Qt::LeftButton);
        Shown now = shown_by(w);
        QCOMPARE(now.strip, off);
        QVERIFY(!now.amber);
        QCOMPARE(now.settings, QStringLiteral("Sound alerts: off"));
        QCOMPARE(now.tool_tip, u"Swellguard\n" + off);

        w._on_output_state(output(true, 100)); // muted while off: off is what counts
        QCOMPARE(shown_by(w).strip, off);
        QTest::mouseClick(w.sound_button, Qt::LeftButton);
        now = shown_by(w);
        QCOMPARE(now.strip, MUTED);
        QVERIFY(now.amber);
        w._on_output_state(output(false, 100));
        QCOMPARE(shown_by(w).strip, QString());
        QTest::mouseClick(w.sound_button, Qt::LeftButton);
        QTest::mouseClick(w.sound_button, Qt::LeftButton);
        QCOMPARE(shown_by(w).tool_tip, QStringLiteral("Swellguard"));
        QCOMPARE(log_lines(w.page_logs), (QStringList{"Sound disabled", "Sound enabled", MUTED,
                                                      AGAIN, "Sound disabled", "Sound enabled"}));
    }

    // A file that does not decode leaves nothing to play, whatever the output.
    void unplayableFile()
    {
        MonitorWindow w(FeedTable{});
        w._on_output_state(output(false, 100));
        w._on_sound_file_state(false, QStringLiteral("/x/alarm.mp3: not an MP3 file"));
        const QString bad = QStringLiteral(
            "Alarm: cannot be heard: the alarm file cannot be played (/x/alarm.mp3: not an MP3 "
            "file); replace the file");
        QCOMPARE(w.health_strip->alarm_label->text(), bad);
        QCOMPARE(w.tray->toolTip(), u"Swellguard\n" + bad);
        w._on_sound_file_state(true, QString());
        QCOMPARE(w.tray->toolTip(), QStringLiteral("Swellguard"));
        QCOMPARE(log_lines(w.page_logs), (QStringList{bad, AGAIN}));
    }

    void startOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("override_mute");
        QTest::newRow("none") << QStringList{} << false << false;
        QTest::newRow("--repeat-alarm") << QStringList{"--repeat-alarm"} << true << false;
        QTest::newRow("--override-mute") << QStringList{"--override-mute"} << false << true;
        QTest::newRow("both, with a Qt option between")
            << QStringList{"--override-mute", "-style", "fusion", "-repeat-alarm"} << true << true;
    }
    void startOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, repeat);
        QFETCH(bool, override_mute);
        args.prepend(QStringLiteral("swellguard"));
        std::vector<QByteArray> bytes;
        for (const QString &arg : args)
            bytes.push_back(arg.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        QCOMPARE(swellguard::exit_status_for_command_line(int(bytes.size()), argv.data()),
                 std::optional<int>());
        const swellguard::StartOptions options =
            swellguard::start_options_from_command_line(int(bytes.size()), argv.data());
        QCOMPARE(options.repeat_alarm, repeat);
        QCOMPARE(options.override_mute, override_mute);
    }
};

QTEST_MAIN(TestAlarmDuty)
#include "tst_alarm_duty.moc"
