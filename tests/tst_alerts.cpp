// SPDX-License-Identifier: MIT
// Change tracking, product alerts and the alarm sound: what counts as a new
// product or a revision (the shared table, fed straight to the window's
// handler), the box (modal, a window of its own, boxes on top of each other,
// the bound on open boxes, a result after the close), the sound switch, a
// missing or removed alarm file, and the five-second test.
#include "dashboard/monitor_window.h"
#include "support/event_loop.h"
#include "support/https_test_server.h"
#include "support/no_sound_server.h"
#include "support/test_feeds.h"
#include "support/transition_table.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QListWidget>
#include <QMediaDevices>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <memory>
#include <thread>

using namespace swellguard;
using swellguard::test::AlertBoxWatch;
using swellguard::test::bulletin;
using swellguard::test::log_lines;
using swellguard::test::tracking_lines;

namespace {

const QString PTWC = QStringLiteral("PTWC");
const QString NTWC = QStringLiteral("NTWC");

// Clicks the OK button of the topmost alert box, recording what it said.
QString close_top_box()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return QString();
    const QString seen = box->windowTitle() + u'|' + box->text() + u'|' +
                         QString::number(box->icon()) + u'|' +
                         QString::number(box->buttons().size());
    box->buttons().first()->click();
    return seen;
}

// Closes every alert box as it appears, noting what each said.
struct BoxesClosed {
    BoxesClosed() : watch(test::every_alert_box, [this](QMessageBox *) { seen << close_top_box(); })
    {}
    QStringList seen;
    AlertBoxWatch watch;
};

} // namespace

class TestAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR)); }

    // The change-classification table, fed straight into the window's
    // handler: a poll that brought no bulletin arrives as none, as the
    // poller sends it after logging why.
    void transitionTable_data() { test::add_transition_rows(); }
    void transitionTable()
    {
        QFETCH(QList<test::TransitionStep>, steps);
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        BoxesClosed boxes;
        std::optional<QString> id, updated; // the baseline
        for (const test::TransitionStep &step : std::as_const(steps)) {
            const MaybeBulletin b = test::step_bulletin(step);
            w.handle_feed_update(PTWC, b);
            if (b) {
                id = b->identifier;
                updated = b->updated;
                const auto shown = w.latest.constFind(PTWC);
                QVERIFY(shown != w.latest.constEnd() && shown->has_value());
                QCOMPARE((*shown)->identifier, b->identifier);
            }
            QCOMPARE(w.last_ids.value(PTWC), id);
            QCOMPARE(w.last_updated.value(PTWC), updated);
        }
        QCOMPARE(tracking_lines(w.page_logs), test::transition_log(steps, false));
        QVERIFY2(boxes.watch.problem().isEmpty(), qPrintable(boxes.watch.problem()));
        QStringList expected_boxes;
        for (const QString &text : test::transition_boxes(steps))
            expected_boxes << u"TSUNAMI PRODUCT UPDATE|" + text + u'|' +
                                  QString::number(QMessageBox::Warning) + u"|1";
        QCOMPARE(boxes.seen, expected_boxes);
        QVERIFY(!w.last_ids.value(NTWC).has_value());
    }

    void boxIsApplicationModalChildOfWindow()
    {
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        QWidget *parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        AlertBoxWatch watch(1, [&](QMessageBox *box) {
            modality = box->windowModality();
            parent = box->parentWidget();
            close_top_box();
        });
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("1")));
        QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QCOMPARE(parent, &w);
        QCOMPARE(modality, Qt::ApplicationModal);
    }

    // A screen reader is told the box is an alert, named by its title,
    // holding its text, and modal while it is open, as it is on screen.
    void boxIsModalAlertToAssistiveTechnology()
    {
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        QAccessible::Role role = QAccessible::NoRole;
        QString name, value;
        bool modal = false;
        AlertBoxWatch watch(1, [&](QMessageBox *box) {
            QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(box);
            role = shown->role();
            name = shown->text(QAccessible::Name);
            value = shown->text(QAccessible::Value);
            modal = shown->state().modal;
            close_top_box();
        });
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("1")));
        QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QCOMPARE(role, QAccessible::AlertMessage);
        QCOMPARE(name, QStringLiteral("TSUNAMI PRODUCT UPDATE"));
        QVERIFY2(value.startsWith(QStringLiteral("[PTWC] ")), qPrintable(value));
        QVERIFY(modal);
    }

    // Whatever the dashboard's state, the box is a window of its own: not
    // transient for the dashboard (which would hide it with a minimised
    // dashboard), shown, centred on the screen, and wide enough for its
    // title beside a title bar's buttons.
    void boxStandsOnItsOwn_data()
    {
        QTest::addColumn<QString>("dashboard");
        QTest::newRow("shown, moved to a corner") << "corner";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("hidden in the tray") << "hidden";
    }
    void boxStandsOnItsOwn()
    {
        QFETCH(QString, dashboard);
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        w.resize(1000, 950);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.move(0, 0);
        if (dashboard == u"minimised")
            w.showMinimized();
        else if (dashboard == u"hidden")
            w.hide();
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        QWindow *transient = &*w.windowHandle(); // anything but nullptr
        bool shown = false;
        bool minimised = true;
        QRect frame;
        int width = 0;
        QString title;
        Qt::WindowFlags flags;
        AlertBoxWatch watch(1, [&](QMessageBox *box) {
            transient = box->windowHandle() ? box->windowHandle()->transientParent() : transient;
            shown = box->isVisible();
            minimised = box->isMinimized();
            frame = box->frameGeometry();
            width = box->width();
            title = box->windowTitle();
            flags = box->windowFlags();
            close_top_box();
        });
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("1")));
        QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QCOMPARE(transient, nullptr);
        QVERIFY(shown);
        QVERIFY(!minimised);
        QCOMPARE(title, QStringLiteral("TSUNAMI PRODUCT UPDATE"));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint off = frame.center() - screen.center();
        QVERIFY2(off.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("box centre %1,%2, screen centre %3,%4")
                                .arg(frame.center().x())
                                .arg(frame.center().y())
                                .arg(screen.center().x())
                                .arg(screen.center().y())));
        QFont title_font;
        title_font.setPixelSize(14);
        const int title_width = QFontMetrics(title_font).horizontalAdvance(title);
        // Room for the title centred between an icon on the left and three
        // buttons on the right, as Qt's own title bar on Wayland has them.
        QVERIFY2(
            width >= title_width + 2 * 80,
            qPrintable(QStringLiteral("box %1 px wide, title %2 px").arg(width).arg(title_width)));
    }

    // The first feed changes; the second's unchanged result arrives while the
    // box is open and is handled inside the box's loop.
    void otherFeedHandledWhileBoxOpen()
    {
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        w.handle_feed_update(NTWC, bulletin(QStringLiteral("N"), QStringLiteral("1")));
        QString live_inside_box;
        AlertBoxWatch watch(1, [&](QMessageBox *) {
            w.handle_feed_update(NTWC, bulletin(QStringLiteral("N"), QStringLiteral("1")));
            live_inside_box = w.page_live->toPlainText();
            close_top_box();
        });
        w.handle_feed_update(
            PTWC, bulletin(QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("Warning B")));
        QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QCOMPARE(tracking_lines(w.page_logs).mid(2),
                 (QStringList{"PTWC -> NEW PRODUCT A -> B", "NTWC -> no change",
                              "PRODUCT: [PTWC] Warning B"}));
        QVERIFY2(live_inside_box.contains(u"TITLE: Warning B"), qPrintable(live_inside_box));
    }

    // Both feeds change; the second box opens on top and is closed first.
    void secondChangeOpensBoxOnTop()
    {
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        w.handle_feed_update(NTWC, bulletin(QStringLiteral("N"), QStringLiteral("1")));
        QStringList closed;
        int open_at_peak = 0;
        std::unique_ptr<AlertBoxWatch> second;
        AlertBoxWatch first(1, [&](QMessageBox *) {
            // Inside the first box: the second change opens a box on top of it,
            // and closing both from there unwinds them in order.
            second = std::make_unique<AlertBoxWatch>(2, [&](QMessageBox *) {
                open_at_peak = int(test::open_alert_boxes().size());
                closed << close_top_box();
                closed << close_top_box();
            });
            w.handle_feed_update(NTWC, bulletin(QStringLiteral("N"), QStringLiteral("2"),
                                                QStringLiteral("Revised N")));
        });
        w.handle_feed_update(
            PTWC, bulletin(QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("New B")));
        QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
        QVERIFY(second);
        QVERIFY2(second->problem().isEmpty(), qPrintable(second->problem()));
        QCOMPARE(open_at_peak, 2);
        QCOMPARE(closed.size(), 2);
        QVERIFY(closed[0].contains(u"[NTWC] Revised N"));
        QVERIFY(closed[1].contains(u"[PTWC] New B"));
        QCOMPARE(tracking_lines(w.page_logs).mid(2),
                 (QStringList{"PTWC -> NEW PRODUCT A -> B", "NTWC -> REVISION 1 -> 2",
                              "PRODUCT: [NTWC] Revised N", "PRODUCT: [PTWC] New B"}));
    }

    // A feed that changes at every cycle, nobody at the screen: at most
    // MAX_OPEN_ALERT_BOXES boxes stay open and every product is logged.
    void boundsOpenBoxes()
    {
        test::HttpsTestServer server;
        int serial = 0;
        server.set_handler([&](const QString &) {
            test::Reply reply;
            reply.body = test::atom_feed(QStringLiteral("urn:product:%1").arg(++serial),
                                         QStringLiteral("U"));
            return reply;
        });
        MonitorWindow w(test::ptwc_feed(server), test::test_fetch_options());
        w.sound_enabled = false;
        w.poller->set_interval_ms(100);

        const int changes_wanted = MonitorWindow::MAX_OPEN_ALERT_BOXES + 3;
        int open_at_peak = 0;
        int product_lines_at_peak = 0;
        std::optional<AlertBoxWatch> closer; // from the peak on, closes every box
        QTimer watcher;
        // Fires inside whichever box's event loop runs.
        connect(&watcher, &QTimer::timeout, &w, [&] {
            const QStringList lines = tracking_lines(w.page_logs);
            if (lines.filter(QStringLiteral("PTWC -> NEW PRODUCT")).size() >= changes_wanted) {
                watcher.stop();
                w.poller->stop();
                open_at_peak = int(test::open_alert_boxes().size());
                product_lines_at_peak = int(lines.filter(QStringLiteral("PRODUCT: [PTWC]")).size());
                closer.emplace(test::every_alert_box, [](QMessageBox *) { close_top_box(); });
            }
        });
        watcher.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(
            closer && test::open_alert_boxes().isEmpty() && w.poller->isFinished(), 60000);
        QCoreApplication::processEvents();
        QVERIFY2(closer->problem().isEmpty(), qPrintable(closer->problem()));

        QCOMPARE(open_at_peak, MonitorWindow::MAX_OPEN_ALERT_BOXES);
        const QStringList lines = tracking_lines(w.page_logs);
        const qsizetype changes = lines.filter(QStringLiteral("PTWC -> NEW PRODUCT")).size();
        QVERIFY(changes >= changes_wanted);
        QVERIFY(product_lines_at_peak >= changes_wanted - MonitorWindow::MAX_OPEN_ALERT_BOXES);
        QCOMPARE(lines.filter(QStringLiteral("PRODUCT: [PTWC]")).size(), changes);
    }

    // A result that arrives while closing waits for the poller's request is
    // dropped: no log line, no alarm, no box, and the event loop still ends.
    void resultArrivingAfterCloseIsDropped()
    {
        test::SilentFeedServer server;
        // The request outlasts the close's 3000 ms wait.
        MonitorWindow w(test::ptwc_feed(server), test::test_fetch_options(4500));
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy requested(&server, &test::HttpsTestServer::requested);
        QVERIFY(requested.wait(10000)); // the request is in flight
        BoxesClosed boxes;
        // What the request would bring, half a second into the close's wait.
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Q_EMIT w.poller->log_msg(QStringLiteral("PTWC -> late line"));
            Q_EMIT w.poller->updated(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("2")));
        });
        QTimer::singleShot(0, &w, &QWidget::close);
        // A late box would cancel the quit and leave the loop running: it
        // ends as a failure rather than wait for the test runner's watchdog.
        const std::optional<int> status = test::exec_for_at_most(20000);
        late.join();
        QCOMPARE(status, std::optional<int>(0));
        QCoreApplication::processEvents(); // anything still queued
        QVERIFY2(boxes.watch.problem().isEmpty(), qPrintable(boxes.watch.problem()));
        QCOMPARE(boxes.seen, QStringList());
        QCOMPARE(log_lines(w.page_logs), QStringList{"PTWC -> initial A"});
        QCOMPARE(w.last_ids.value(PTWC), std::optional<QString>(QStringLiteral("A")));
        QVERIFY(!w.alarm_sounding());
    }

    void soundOffStillAlerts()
    {
        MonitorWindow w(FeedTable{});
        w.toggle_sound();
        QVERIFY(!w.sound_enabled);
        BoxesClosed boxes;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("2")));
        QVERIFY2(boxes.watch.problem().isEmpty(), qPrintable(boxes.watch.problem()));
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(log_lines(w.page_logs),
                 (QStringList{"Sound disabled", "PTWC -> initial A", "PTWC -> REVISION 1 -> 2",
                              "PRODUCT: [PTWC] Tsunami Statement"}));
        QVERIFY(!w.alarm_sounding());
        QCOMPARE(w.player, nullptr); // never made: nothing needed it
    }

    void toggleLogsNewState()
    {
        MonitorWindow w(FeedTable{});
        w.toggle_sound();
        w.toggle_sound();
        QCOMPARE(log_lines(w.page_logs), (QStringList{"Sound disabled", "Sound enabled"}));
        QVERIFY(w.sound_enabled);
    }

    // The development run finds the alarm in the source tree.
    void developmentRunFindsAlarm()
    {
        MonitorWindow w(FeedTable{});
        QCOMPARE(w._sound_path,
                 QStringLiteral(SWELLGUARD_SOURCE_DIR "/sound/new-zealand-eas-alarm-tsunami.mp3"));
    }

    // Missing at start: the relative fallback is tested anew at every use.
    void alarmFileMissingThenPlacedLater()
    {
        QTemporaryDir cwd;
        QVERIFY(QDir::setCurrent(cwd.path()));
        MonitorWindow w(FeedTable{});
        w._sound_path = QStringLiteral("sound/new-zealand-eas-alarm-tsunami.mp3");
        w.play_alert_sound();
        w.test_sound();
        QCOMPARE(tracking_lines(w.page_logs),
                 (QStringList{"Alarm missing: sound/new-zealand-eas-alarm-tsunami.mp3",
                              "Testing tsunami alarm 5s...",
                              "Sound missing: sound/new-zealand-eas-alarm-tsunami.mp3"}));
        QVERIFY(!w.alarm_sounding());

        QDir().mkpath(cwd.filePath(QStringLiteral("sound")));
        QVERIFY(QFile::copy(
            QStringLiteral(SWELLGUARD_SOURCE_DIR "/sound/new-zealand-eas-alarm-tsunami.mp3"),
            cwd.filePath(QStringLiteral("sound/new-zealand-eas-alarm-tsunami.mp3"))));
        w.play_alert_sound();
        QCOMPARE(tracking_lines(w.page_logs).size(), 3);
        QVERIFY(w.alarm_sounding());
        // This process has no sound server: the alarm goes through a new
        // media player, made for it.
        QTRY_VERIFY_WITH_TIMEOUT(w.player != nullptr, 5000);
        QVERIFY(w.audio != nullptr);
        w._stop_alarm();
        QTRY_VERIFY_WITH_TIMEOUT(!w.alarm_sounding(), 7000);
        QTRY_COMPARE_WITH_TIMEOUT(w.player, nullptr, 5000); // gone with its playback
    }

    void alarmFileRemovedAfterStart()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("alarm.mp3"));
        QVERIFY(QFile::copy(
            QStringLiteral(SWELLGUARD_SOURCE_DIR "/sound/new-zealand-eas-alarm-tsunami.mp3"),
            copy));
        MonitorWindow w(FeedTable{});
        w._sound_path = copy;
        QVERIFY(QFile::remove(copy));
        BoxesClosed boxes;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("1")));
        QCOMPARE(tracking_lines(w.page_logs),
                 (QStringList{"PTWC -> initial A", "PTWC -> NEW PRODUCT A -> B",
                              "Alarm missing: " + copy, "PRODUCT: [PTWC] Tsunami Statement"}));
        QVERIFY2(boxes.watch.problem().isEmpty(), qPrintable(boxes.watch.problem()));
        QCOMPARE(boxes.seen.size(), 1); // the box still follows
    }

    // With no sound server the alarm waits for one a moment, then goes
    // through the media player: that is said once, when it changes, and no
    // line says there is no output (the desktop audio tests show the line is
    // absent where there is a server).
    void silentOutputIsReported()
    {
        MonitorWindow w(FeedTable{});
        w.play_alert_sound();
        QVERIFY(w.alarm_sounding());
        const QString why = QStringLiteral(
            "Alarms play through the media player: no sound server answered within 2 s");
        QTRY_COMPARE_WITH_TIMEOUT(log_lines(w.page_logs), QStringList{why},
                                  MonitorWindow::SERVER_WAIT_MS + 2000);
        w.play_alert_sound();
        QTest::qWait(MonitorWindow::SERVER_WAIT_MS + 500);
        QCOMPARE(log_lines(w.page_logs), QStringList{why});
        QVERIFY(w.alarm_sounding());
        w.close();
        QVERIFY(!w.alarm_sounding());
    }

    // A file that does not decode is said with the decoder's words; nothing
    // plays, and the box still follows.
    void undecodableAlarmIsReported()
    {
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("alarm.mp3"));
        {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("this is not a sound\n").repeated(100));
        }
        MonitorWindow w(FeedTable{});
        w._sound_path = bad;
        BoxesClosed boxes;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("1")));
        // Once, from the decoder's thread, with the file's path.
        const QString said = QStringLiteral("Audio error: ") + bad + QStringLiteral(": ");
        QTRY_VERIFY_WITH_TIMEOUT(!log_lines(w.page_logs).filter(said).isEmpty(), 5000);
        QTRY_VERIFY(!w.alarm_sounding());
        const QStringList audio_errors = log_lines(w.page_logs).filter(said);
        QCOMPARE(audio_errors.size(), 1);
        QVERIFY2(audio_errors.first().endsWith(QStringLiteral("; alarms have no sound to play")),
                 qPrintable(audio_errors.first()));
        QCOMPARE(w.player, nullptr);
        QVERIFY2(boxes.watch.problem().isEmpty(), qPrintable(boxes.watch.problem()));
        QCOMPARE(boxes.seen.size(), 1);
    }

    // A file damaged while the program runs leaves the sound that decoded
    // before to play, and that is said once, with the file's path.
    void damagedAlarmKeepsTheLastGoodSound()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("alarm.mp3"));
        QVERIFY(QFile::copy(
            QStringLiteral(SWELLGUARD_SOURCE_DIR "/sound/new-zealand-eas-alarm-tsunami.mp3"),
            copy));
        MonitorWindow w(FeedTable{});
        w._sound_path = copy;
        w.play_alert_sound();
        QVERIFY(w.alarm_sounding());
        QTest::qWait(1000); // decoded, on the decoder's thread
        w._stop_alarm();
        QTRY_VERIFY(!w.alarm_sounding());
        {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(64, '\x5a'));
        }
        w.play_alert_sound();
        w.play_alert_sound();
        const QString said = QStringLiteral("Audio error: ") + copy + QStringLiteral(": ");
        QTRY_VERIFY_WITH_TIMEOUT(!log_lines(w.page_logs).filter(said).isEmpty(), 5000);
        QTest::qWait(200); // the second alarm's answer, which says nothing more
        const QStringList lines = log_lines(w.page_logs).filter(said);
        QVERIFY2(lines.size() == 1, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.first().endsWith(
                     QStringLiteral("; alarms play the sound decoded from it before")),
                 qPrintable(lines.first()));
        // Something is to be heard: the alarms go on (to the media player,
        // where this process has no sound server).
        QVERIFY(w.alarm_sounding());
        w._stop_alarm();
    }

    // A test's stop is armed as its sound begins and stops only that test:
    // where nothing can be heard (this process has no sound server, and the
    // media player here plays nothing), every test still ends on its own,
    // and an alert asked for beside it is left alone by it.
    void testAlarmEndsOnItsOwn()
    {
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false; // tests ignore the switch
        w.test_sound();
        QVERIFY(w.alarm_sounding());
        QTest::qWait(500);
        w.test_sound();
        QVERIFY(w.alarm_sounding());
        QTRY_VERIFY_WITH_TIMEOUT(!w.alarm_sounding(), MonitorWindow::SERVER_WAIT_MS +
                                                          2 * MonitorWindow::TEST_SOUND_MS + 2000);
        QCOMPARE(
            log_lines(w.page_logs).filter(QStringLiteral("Testing tsunami alarm 5s...")).size(), 2);
    }
};

QTEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
