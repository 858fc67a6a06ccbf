// SPDX-License-Identifier: MIT
// The settings page (the slider driving the poller, the buttons, the sound
// state), the tray icon and menu, minimising (hidden only where a tray can
// bring the window back), tray activation, closing (final) and Exit.
#include "dashboard/monitor_window.h"
#include "support/event_loop.h"
#include "support/https_test_server.h"
#include "support/no_sound_server.h"
#include "support/stop_bound.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace swellguard;
using swellguard::test::exec_for_at_most;
using swellguard::test::log_lines;
using swellguard::test::show_then_hide_to_tray;

namespace {

QLabel *alarm_file_label(MonitorWindow &w)
{
    for (QLabel *label : w.page_settings->findChildren<QLabel *>()) {
        if (label != w.poll_label)
            return label;
    }
    return nullptr;
}

// The offscreen platform has no tray host; these tests are of a desktop
// with one, unless a test says otherwise.
void offer_tray_host(MonitorWindow &w)
{
    w.tray_controller->host_present = [] {
        return true;
    };
}

} // namespace

class TestSettingsTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR)); }

    void settingsPageAtStart()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        QCOMPARE(w.poll_label->text(), QStringLiteral("Poll Interval: 180 seconds"));
        QCOMPARE(w.poll_slider->orientation(), Qt::Horizontal);
        QCOMPARE(w.poll_slider->minimum(), 5);
        QCOMPARE(w.poll_slider->maximum(), 300);
        QCOMPARE(w.poll_slider->value(), 180);
        QCOMPARE(w.sound_button->text(), QStringLiteral("Toggle Sound Alerts"));
        QCOMPARE(w.test_sound_button->text(), QStringLiteral("Test Tsunami Alarm (5 sec)"));
        QCOMPARE(w.test_sound_button->objectName(), QStringLiteral("primaryBtn"));
        QLabel *file_label = alarm_file_label(w);
        QVERIFY(file_label);
        QCOMPARE(file_label->text(), u"Alarm file:\n" + w._sound_path);
        QVERIFY(file_label->wordWrap());
        QCOMPARE(file_label->styleSheet(), QStringLiteral("color:#64748b; font-size:10px;"));
        auto *layout = qobject_cast<QVBoxLayout *>(w.page_settings->layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(16, 16, 16, 16));
        QCOMPARE(layout->count(), 6);
        QCOMPARE(layout->itemAt(0)->widget(), w.poll_label);
        QCOMPARE(layout->itemAt(1)->widget(), w.poll_slider);
        QCOMPARE(layout->itemAt(2)->widget(), w.sound_button);
        QCOMPARE(layout->itemAt(3)->widget(), w.test_sound_button);
        QCOMPARE(layout->itemAt(4)->widget(), file_label);
        QVERIFY(layout->itemAt(5)->spacerItem());
        QCOMPARE(w.poller->interval(), 180.0);
    }

    void sliderMovesLabelAndPoller_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("minimum") << 5 << "Poll Interval: 5 seconds";
        QTest::newRow("maximum") << 300 << "Poll Interval: 300 seconds";
        QTest::newRow("thirty") << 30 << "Poll Interval: 30 seconds";
    }
    void sliderMovesLabelAndPoller()
    {
        QFETCH(int, value);
        QFETCH(QString, label);
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.poll_slider->setValue(value);
        QCOMPARE(w.poll_label->text(), label);
        QCOMPARE(w.poller->interval(), double(w.poll_slider->value()));
    }

    void keyboardMovesSlider()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.show();
        w.sidebar->setCurrentRow(MonitorWindow::ROW_SETTINGS);
        w.poll_slider->setFocus();
        QTest::keyClick(w.poll_slider, Qt::Key_Home);
        QCOMPARE(w.poll_label->text(), QStringLiteral("Poll Interval: 5 seconds"));
        QTest::keyClick(w.poll_slider, Qt::Key_Right);
        QCOMPARE(w.poll_label->text(), QStringLiteral("Poll Interval: 6 seconds"));
        QTest::keyClick(w.poll_slider, Qt::Key_End);
        QCOMPARE(w.poll_label->text(), QStringLiteral("Poll Interval: 300 seconds"));
        QCOMPARE(w.poller->interval(), 300.0);
    }

    // Dragged to 5 s during the default pause, the next poll comes within 5 s.
    void sliderShortensRunningPause()
    {
        test::HttpsTestServer server;
        server.set_handler([](const QString &) {
            test::Reply reply;
            reply.body = test::atom_feed(QStringLiteral("urn:x"), QStringLiteral("U"));
            return reply;
        });
        MonitorWindow w(test::ptwc_feed(server), test::test_fetch_options());
        offer_tray_host(w);
        QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 1, 15000);
        QTest::qWait(1000); // well into the 180 s pause
        w.poll_slider->setValue(5);
        QTRY_COMPARE_WITH_TIMEOUT(server.paths.size(), 2, 8000);
    }

    void buttonsLog()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w._sound_path = QStringLiteral("/nonexistent/alarm.mp3");
        QTest::mouseClick(w.sound_button, Qt::LeftButton);
        QTest::mouseClick(w.sound_button, Qt::LeftButton);
        QTest::mouseClick(w.test_sound_button, Qt::LeftButton);
        QCOMPARE(log_lines(w.page_logs),
                 (QStringList{"Sound disabled", "Sound enabled", "Testing tsunami alarm 5s...",
                              "Sound missing: /nonexistent/alarm.mp3"}));
        QCOMPARE(w.sound_button->text(), QStringLiteral("Toggle Sound Alerts"));
    }

    // Beside "Toggle Sound Alerts", on its row, a line says whether alerts
    // sound; it follows every toggle, and the button keeps its text.
    void soundStateBesideToggle()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.resize(1000, 950);
        w.show();
        w.sidebar->setCurrentRow(MonitorWindow::ROW_SETTINGS);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel *state = w.sound_state_label;
        QVERIFY(state);
        // Qt's list of audio outputs is no longer asked for (it loads the
        // media back end): the line says whether alerts sound.
        QTRY_COMPARE(state->text(), QStringLiteral("Sound alerts: on"));
        QVERIFY(state->isVisible());
        const QRect button = w.sound_button->geometry();
        QTRY_VERIFY(state->geometry().left() > button.right());
        QCOMPARE(state->geometry().top(), button.top());
        QVERIFY(state->geometry().right() < w.page_settings->width());
        QVERIFY(state->width() >= state->sizeHint().width());
        for (const QString &expected :
             {QStringLiteral("Sound alerts: off"), QStringLiteral("Sound alerts: on")}) {
            QTest::mouseClick(w.sound_button, Qt::LeftButton);
            QCOMPARE(state->text(), expected);
            QCOMPARE(w.sound_enabled, expected.endsWith(u"on"));
            QCOMPARE(w.sound_button->text(), QStringLiteral("Toggle Sound Alerts"));
        }
        // It stays beside the button when the window changes size.
        w.resize(640, 700);
        QTRY_COMPARE(state->geometry().top(), w.sound_button->geometry().top());
        QVERIFY(state->geometry().left() > w.sound_button->geometry().right());
    }

    void trayIconAndMenu()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        QVERIFY(w.tray);
        QCOMPARE(w.tray->parent(), &w);
        QCOMPARE(w.tray->toolTip(), QStringLiteral("Swellguard"));
        QVERIFY(!w.tray->icon().pixmap(32, 32).isNull()); // images/ under the working directory
        QVERIFY(w.tray->isVisible());
        QMenu *menu = w.tray->contextMenu();
        QVERIFY(menu);
        QCOMPARE(menu->parent(), nullptr);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Show Dashboard"));
        QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Exit"));
    }

    // The menu is kept for as long as the tray icon exists: the icon goes first.
    void trayIconDestroyedBeforeItsMenu()
    {
        auto w = std::make_unique<MonitorWindow>(FeedTable{});
        offer_tray_host(*w);
        QStringList destroyed;
        QObject::connect(w->tray, &QObject::destroyed,
                         [&] { destroyed << QStringLiteral("tray"); });
        QObject::connect(w->tray->contextMenu(), &QObject::destroyed,
                         [&] { destroyed << QStringLiteral("menu"); });
        w.reset();
        QCOMPARE(destroyed, (QStringList{QStringLiteral("tray"), QStringLiteral("menu")}));
    }

    void trayIconEmptyWithoutLogoUnderWorkingDirectory()
    {
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        QVERIFY(w.tray->icon().pixmap(32, 32).isNull()); // nothing to draw
    }

    void minimiseHidesOnLaterPass()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setWindowState(Qt::WindowMinimized);
        QVERIFY(w.isVisible()); // not inside the handler
        QTRY_VERIFY(!w.isVisible());
    }

    // Where the tray cannot bring the window back (no tray host, or an icon
    // with nothing to draw) a minimised window stays minimised, not hidden;
    // once a tray host is there again, minimising hides it.
    void minimiseKeepsWindowWhereTrayCannotBringItBack_data()
    {
        QTest::addColumn<bool>("host");
        QTest::addColumn<bool>("logo");
        QTest::newRow("no tray host") << false << true;
        QTest::newRow("icon with nothing to draw") << true << false;
    }
    void minimiseKeepsWindowWhereTrayCannotBringItBack()
    {
        QFETCH(bool, host);
        QFETCH(bool, logo);
        bool host_now = host;
        QTemporaryDir elsewhere;
        if (!logo)
            QVERIFY(QDir::setCurrent(elsewhere.path()));
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.tray_controller->host_present = [&] {
            return host_now;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setWindowState(Qt::WindowMinimized);
        QTest::qWait(100);
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        w.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!w.isMinimized());
        if (logo) {
            host_now = true; // a tray host has started
            w.setWindowState(Qt::WindowMinimized);
            QTRY_VERIFY(!w.isVisible());
        }
    }

    void otherStateChangesOnlyReachBase_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("maximise") << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
        QTest::newRow("restore") << int(Qt::WindowNoState);
    }
    void otherStateChangesOnlyReachBase()
    {
        QFETCH(int, state);
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setWindowState(Qt::WindowMaximized);
        w.setWindowState(Qt::WindowStates(state));
        QTest::qWait(50);
        QVERIFY(w.isVisible());
        QCOMPARE(int(w.windowState()), state);
    }

    void trayActivation_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shows");
        QTest::newRow("trigger") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
        QTest::newRow("context") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << false;
    }
    void trayActivation()
    {
        QFETCH(int, reason);
        QFETCH(bool, shows);
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        QVERIFY(show_then_hide_to_tray(w));
        Q_EMIT w.tray->activated(QSystemTrayIcon::ActivationReason(reason));
        QTest::qWait(20);
        QCOMPARE(w.isVisible(), shows);
        if (shows)
            QVERIFY(!w.isMinimized());
    }

    void showDashboardRestoresKeepingMaximised()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        QVERIFY(show_then_hide_to_tray(w, Qt::WindowMaximized | Qt::WindowMinimized));
        w.tray->contextMenu()->actions()[0]->trigger();
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowState() & ~Qt::WindowActive, Qt::WindowStates(Qt::WindowMaximized));
    }

    void closingDuringPauseStopsPollerAndPlayer()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        // No feeds: the poller, started last but one in the constructor, is
        // pausing already.
        QElapsedTimer since_pause;
        since_pause.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.test_sound();
        QTest::qWait(200);
        test::wait_until_slice_started(since_pause);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(w.close());
        const qint64 took = clock.elapsed();
        QVERIFY2(took <= test::STOP_BOUND_MS,
                 qPrintable(QStringLiteral("the close took %1 ms").arg(took)));
        QVERIFY(w.poller->isFinished());
        QVERIFY(!w.alarm_sounding());
        QVERIFY(!w.isVisible());
    }

    // Closing the last window ends the event loop with status 0.
    void closingEndsEventLoop()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTimer::singleShot(100, &w, &QWidget::close);
        QCOMPARE(exec_for_at_most(5000), std::optional<int>(0));
        w.stop_poller_for_exit();
        QVERIFY(w.poller->isFinished());
    }

    // A close is final: a way back to the dashboard used after the close
    // (its wait for the poller may hold a click or a second start's call)
    // shows nothing and leaves the quit in place.
    void closeIsFinal_data()
    {
        QTest::addColumn<int>("way_back");
        QTest::newRow("tray icon clicked") << 0;
        QTest::newRow("Show Dashboard in the tray menu") << 1;
        QTest::newRow("activated by a second start") << 2;
    }
    void closeIsFinal()
    {
        QFETCH(int, way_back);
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTimer::singleShot(100, &w, [&] {
            w.close();
            if (way_back == 0)
                Q_EMIT w.tray->activated(QSystemTrayIcon::Trigger);
            else if (way_back == 1)
                w.tray->contextMenu()->actions()[0]->trigger();
            else
                w._tray_show();
        });
        // A loop that does not end by itself fails here instead of hanging.
        QCOMPARE(exec_for_at_most(5000), std::optional<int>(0));
        QVERIFY(!w.isVisible());
        w.stop_poller_for_exit();
    }

    // Exit while hidden in the tray: no close handler runs; the teardown
    // stops the thread.
    void exitWhileHiddenEndsProgram()
    {
        MonitorWindow w(FeedTable{});
        offer_tray_host(w);
        QVERIFY(show_then_hide_to_tray(w));
        QTimer::singleShot(100, &w, [&] { w.tray->contextMenu()->actions()[1]->trigger(); });
        QCOMPARE(exec_for_at_most(5000), std::optional<int>(0));
        QVERIFY(!w.poller->isFinished()); // still running: no close handler ran
        w.stop_poller_for_exit();
        QVERIFY(w.poller->isFinished());
    }
};

QTEST_MAIN(TestSettingsTray)
#include "tst_settings_tray.moc"
