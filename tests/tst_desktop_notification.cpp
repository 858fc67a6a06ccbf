// SPDX-License-Identifier: MIT
// The desktop notification each alert posts, against a notification server
// of the test's own on a session bus of its own: what it carries, that
// activating it brings the dashboard back, and that without a server, or
// with one that never answers, the box and the log are as they always were.
#include "dashboard/monitor_window.h"
#include "desktop/desktop_notification.h"
#include "support/no_sound_server.h"
#include "support/private_session_bus.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>

using namespace swellguard;
using swellguard::test::bulletin;
using swellguard::test::log_lines;

namespace {

const QString PTWC = QStringLiteral("PTWC");

struct NotifyCall {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = -2;
};

// What a desktop's notification server does, on a connection of its own.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    FakeNotificationServer()
    {
        peer.serve(QString::fromLatin1(NOTIFICATIONS_PATH), this, QDBusConnection::ExportAllSlots);
        registered = peer.own(QString::fromLatin1(NOTIFICATIONS_SERVICE));
    }

    // Sends one of the server's signals, as from the server.
    void send(const QString &member, const QVariantList &arguments)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(NOTIFICATIONS_PATH),
                                       QString::fromLatin1(NOTIFICATIONS_INTERFACE), member);
        signal.setArguments(arguments);
        peer.bus.send(signal);
    }

    bool registered = false;
    bool answer = true; // false: takes every call and never answers
    QStringList capabilities{"actions", "body"};
    QList<NotifyCall> calls;
    uint next_id = 41;
    bool honours_replace = true; // false: posts a replacement as a new one
    QList<uint> closed;          // ids the program closed
    int capability_calls = 0;
    test::BusPeer peer{QStringLiteral("fake-notification-server")}; // last: it goes first

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        ++capability_calls;
        if (!answer)
            setDelayedReply(true);
        return capabilities;
    }
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expire_timeout)
    {
        calls << NotifyCall{app_name, replaces_id, app_icon, summary,
                            body,     actions,     hints,    expire_timeout};
        if (!answer)
            setDelayedReply(true);
        if (replaces_id != 0 && replaces_id <= next_id && !closed.contains(replaces_id) &&
            honours_replace)
            return replaces_id;
        return ++next_id;
    }
    void CloseNotification(uint id) { closed << id; }
};

// Closes the box the next alert opens, noting whether the server had
// the notification by then.
struct BoxSeen {
    QString title;
    QString text;
    qsizetype calls_while_open = -1;
};

BoxSeen alert_once(MonitorWindow &w, FakeNotificationServer *server, int wait_for_call_ms = 5000)
{
    BoxSeen seen;
    test::AlertBoxWatch watch(1, [&](QMessageBox *box) {
        seen.title = box->windowTitle();
        seen.text = box->text();
        if (server) {
            QElapsedTimer clock;
            clock.start();
            while (server->calls.isEmpty() && clock.elapsed() < wait_for_call_ms)
                QTest::qWait(10);
            seen.calls_while_open = server->calls.size();
        }
        box->buttons().first()->click();
    });
    w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
    w.handle_feed_update(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("2"),
                                        QStringLiteral("Tsunami Warning")));
    if (!watch.problem().isEmpty())
        qWarning("%s", qPrintable(watch.problem()));
    return seen;
}

} // namespace

class TestDesktopNotification : public test::OnPrivateSessionBus {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR)); }

    // The notification carries the box's title and text, the program's
    // name and icon, critical urgency, and is on the server while the box
    // is still open.
    void alertPostsCriticalNotification()
    {
        FakeNotificationServer server;
        QVERIFY(server.registered);
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        const BoxSeen seen = alert_once(w, &server);
        QCOMPARE(seen.title, QStringLiteral("TSUNAMI PRODUCT UPDATE"));
        QCOMPARE(seen.calls_while_open, 1);
        QCOMPARE(server.calls.size(), 1);
        const NotifyCall &call = server.calls.first();
        QCOMPARE(call.app_name, QStringLiteral("Swellguard"));
        QCOMPARE(call.replaces_id, 0u);
        QCOMPARE(call.summary, seen.title);
        QCOMPARE(call.body, seen.text);
        QCOMPARE(call.body, QStringLiteral("[PTWC] Tsunami Warning\n\nUpdated: 2"));
        QCOMPARE(call.actions, (QStringList{"default", "Show Dashboard"}));
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).metaType(),
                 QMetaType::fromType<uchar>());
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(2));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.tremvale.Swellguard"));
        QVERIFY(call.expire_timeout == 0 || call.expire_timeout == -1);
        // A development run: the logo from the source tree, by absolute path.
        QVERIFY2(QFileInfo(call.app_icon).isAbsolute() && QFileInfo::exists(call.app_icon),
                 qPrintable(call.app_icon));
        QCOMPARE(QFileInfo(call.app_icon).fileName(), QStringLiteral("tremvale-logo.png"));
        QTRY_COMPARE(w.alert_presenter->notifier()->open_ids(), QList<uint>{server.next_id});
        QCOMPARE(log_lines(w.page_logs).filter(u"PRODUCT: [PTWC]"),
                 QStringList{"PRODUCT: [PTWC] Tsunami Warning"});
    }

    // A title from the network is shown as the text it is, by a server that
    // reads markup in bodies as by one that does not.
    void bodyTextNeverMarkup_data()
    {
        QTest::addColumn<bool>("server_reads_markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("server reads markup")
            << true << QStringLiteral("[PTWC] &lt;b&gt;A &amp; B&lt;/b&gt;\n\nUpdated: 2");
        QTest::newRow("server shows plain text")
            << false << QStringLiteral("[PTWC] <b>A & B</b>\n\nUpdated: 2");
    }
    void bodyTextNeverMarkup()
    {
        QFETCH(bool, server_reads_markup);
        QFETCH(QString, body);
        FakeNotificationServer server;
        if (server_reads_markup)
            server.capabilities << QStringLiteral("body-markup");
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("A"), QStringLiteral("1")));
        test::AlertBoxWatch watch(1, [&](QMessageBox *box) { box->buttons().first()->click(); });
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("B"), QStringLiteral("2"),
                                            QStringLiteral("<b>A & B</b>")));
        QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QTRY_COMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.first().body, body);
    }

    // The server's capabilities are asked once, and again only once another
    // server has taken the name: a title is escaped for a server that reads
    // markup, and left as it is for its successor that does not.
    void capabilitiesAskedOncePerServer()
    {
        DesktopNotifier notifier(DesktopNotifier::program_icon());
        auto markup = std::make_unique<FakeNotificationServer>();
        QVERIFY(markup->registered);
        markup->capabilities << QStringLiteral("body-markup");
        for (const QString &text : {QStringLiteral("<b>1</b>"), QStringLiteral("<b>2</b>")}) {
            const qsizetype before = markup->calls.size();
            notifier.post(QStringLiteral("T"), text);
            QTRY_COMPARE(markup->calls.size(), before + 1);
            QCOMPARE(markup->calls.last().body, text.toHtmlEscaped());
        }
        QCOMPARE(markup->capability_calls, 1);

        QDBusServiceWatcher owner(QString::fromLatin1(NOTIFICATIONS_SERVICE),
                                  QDBusConnection::sessionBus(),
                                  QDBusServiceWatcher::WatchForOwnerChange);
        QSignalSpy owner_changes(&owner, &QDBusServiceWatcher::serviceOwnerChanged);
        markup.reset();
        FakeNotificationServer plain;
        QVERIFY(plain.registered);
        QTRY_VERIFY(!owner_changes.isEmpty() &&
                    !owner_changes.last().at(2).toString().isEmpty()); // the new owner
        notifier.post(QStringLiteral("T"), QStringLiteral("<b>3</b>"));
        QTRY_COMPARE(plain.calls.size(), 1);
        QCOMPARE(plain.calls.first().body, QStringLiteral("<b>3</b>"));
        QCOMPARE(plain.capability_calls, 1);
    }

    // What the server sends back, and whether the hidden dashboard comes back.
    void serverSignals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("same_id");
        QTest::addColumn<bool>("from_server");
        QTest::addColumn<bool>("shown");
        QTest::newRow("its default action") << "default" << true << true << true;
        QTest::newRow("another notification's action") << "default" << false << true << false;
        QTest::newRow("an action it does not have") << "snooze" << true << true << false;
        QTest::newRow("sent by a client that is not the server")
            << "default" << true << false << false;
    }
    void serverSignals()
    {
        QFETCH(QString, action);
        QFETCH(bool, same_id);
        QFETCH(bool, from_server);
        QFETCH(bool, shown);
        FakeNotificationServer server;
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        alert_once(w, &server);
        QTRY_COMPARE(w.alert_presenter->notifier()->open_ids().size(), 1);
        w.hide(); // hidden in the tray
        QVERIFY(!w.isVisible());

        const uint id = same_id ? server.next_id : server.next_id + 7;
        const QVariantList arguments{QVariant::fromValue(id), action};
        if (from_server) {
            server.send(QStringLiteral("ActivationToken"),
                        {QVariant::fromValue(id), QStringLiteral("token-from-server")});
            server.send(QStringLiteral("ActionInvoked"), arguments);
        } else {
            QDBusMessage forged = QDBusMessage::createSignal(
                QString::fromLatin1(NOTIFICATIONS_PATH),
                QString::fromLatin1(NOTIFICATIONS_INTERFACE), QStringLiteral("ActionInvoked"));
            forged.setArguments(arguments);
            QDBusConnection::sessionBus().send(forged);
        }
        if (shown) {
            QTRY_VERIFY(w.isVisible());
        } else {
            QTest::qWait(300);
            QVERIFY(!w.isVisible());
        }
        // A token is for the Wayland plugin only; this platform has none.
        QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    }

    // A second alert takes the first one's place on screen: replaced where
    // the server can, else the older one is closed; one the user dismissed
    // already is not asked for.
    void newerAlertReplacesTheOlder_data()
    {
        QTest::addColumn<bool>("honours_replace");
        QTest::addColumn<bool>("dismissed_first");
        QTest::newRow("server replaces in place") << true << false;
        QTest::newRow("server posts the replacement anew") << false << false;
        QTest::newRow("first dismissed by the user") << true << true;
    }
    void newerAlertReplacesTheOlder()
    {
        QFETCH(bool, honours_replace);
        QFETCH(bool, dismissed_first);
        FakeNotificationServer server;
        server.honours_replace = honours_replace;
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        alert_once(w, &server);
        QTRY_COMPARE(w.alert_presenter->notifier()->open_ids().size(), 1);
        const uint first = w.alert_presenter->notifier()->open_ids().first();
        if (dismissed_first) {
            server.send(QStringLiteral("NotificationClosed"),
                        {QVariant::fromValue(first), QVariant::fromValue(2u)});
            QTRY_VERIFY(w.alert_presenter->notifier()->open_ids().isEmpty());
        }
        test::AlertBoxWatch watch(1, [](QMessageBox *box) { box->buttons().first()->click(); });
        w.handle_feed_update(
            PTWC, bulletin(QStringLiteral("C"), QStringLiteral("3"), QStringLiteral("Number 2")));
        QTRY_COMPARE(server.calls.size(), 2);
        QCOMPARE(server.calls.at(1).summary, QStringLiteral("TSUNAMI PRODUCT UPDATE"));
        QVERIFY(server.calls.at(1).body.contains(u"Number 2"));
        QCOMPARE(server.calls.at(1).replaces_id, dismissed_first ? 0u : first);
        // Once the server's answer is in: the id it gave last.
        QTRY_COMPARE(w.alert_presenter->notifier()->open_ids(), QList<uint>{server.next_id});
        const uint second = w.alert_presenter->notifier()->open_ids().first();
        QCOMPARE(second == first, honours_replace && !dismissed_first);
        QTRY_COMPARE(server.closed,
                     (honours_replace || dismissed_first) ? QList<uint>{} : QList<uint>{first});
        // Each alert still has its line in the log.
        QCOMPARE(log_lines(w.page_logs).filter(u"PRODUCT: [PTWC]"),
                 (QStringList{"PRODUCT: [PTWC] Tsunami Warning", "PRODUCT: [PTWC] Number 2"}));
    }

    // Alerts in quick succession, the first call not answered yet: each is
    // posted in turn, in the place of the one before, none beside it, and
    // the newest ends on screen.
    void alertsInQuickSuccessionShowTheNewest()
    {
        FakeNotificationServer server;
        DesktopNotifier notifier(QStringLiteral("icon"));
        notifier.post(QStringLiteral("S"), QStringLiteral("Number 1"));
        notifier.post(QStringLiteral("S"), QStringLiteral("Number 2"));
        notifier.post(QStringLiteral("S"), QStringLiteral("Number 3"));
        QTRY_COMPARE(notifier.open_ids().size(), 1);
        QTRY_VERIFY(!server.calls.isEmpty() && server.calls.last().body == u"Number 3");
        QTest::qWait(300);
        QStringList bodies;
        for (const NotifyCall &call : std::as_const(server.calls))
            bodies << call.body;
        QCOMPARE(bodies, (QStringList{"Number 1", "Number 2", "Number 3"}));
        QCOMPARE(notifier.open_ids().size(), 1);
        for (const NotifyCall &call : std::as_const(server.calls).mid(1))
            QCOMPARE(call.replaces_id, notifier.open_ids().first());
        QVERIFY(server.closed.isEmpty());
    }

    // Closed on the desktop: its id is forgotten, and an action for it later
    // does nothing.
    void closedNotificationIsForgotten()
    {
        FakeNotificationServer server;
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        alert_once(w, &server);
        QTRY_COMPARE(w.alert_presenter->notifier()->open_ids().size(), 1);
        server.send(QStringLiteral("NotificationClosed"),
                    {QVariant::fromValue(server.next_id), QVariant::fromValue(2u)});
        QTRY_VERIFY(w.alert_presenter->notifier()->open_ids().isEmpty());
        w.hide();
        server.send(QStringLiteral("ActionInvoked"),
                    {QVariant::fromValue(server.next_id), QStringLiteral("default")});
        QTest::qWait(300);
        QVERIFY(!w.isVisible());
    }

    // No server on the bus, or one that takes the call and never answers:
    // the box opens at once and the log reads as it always did.
    void withoutWorkingServerNothingChanges_data()
    {
        QTest::addColumn<bool>("server_present");
        QTest::newRow("no notification server") << false;
        QTest::newRow("a server that never answers") << true;
    }
    void withoutWorkingServerNothingChanges()
    {
        QFETCH(bool, server_present);
        std::optional<FakeNotificationServer> server;
        if (server_present) {
            server.emplace();
            server->answer = false;
        }
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QString::fromLatin1(NOTIFICATIONS_SERVICE)) == !server_present);
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        QElapsedTimer clock;
        clock.start();
        const BoxSeen seen = alert_once(w, nullptr);
        QCOMPARE(seen.title, QStringLiteral("TSUNAMI PRODUCT UPDATE"));
        // The bus's own time-out for an unanswered call is 25 s.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(log_lines(w.page_logs),
                 (QStringList{"PTWC -> initial A", "PTWC -> NEW PRODUCT A -> B",
                              "PRODUCT: [PTWC] Tsunami Warning"}));
        QVERIFY(w.alert_presenter->notifier()->open_ids().isEmpty());
    }

    // Alerts keep coming while nobody closes a box: every one is posted,
    // past the bound on open boxes too, and the newest box on screen shows
    // the newest alert, counting the alerts it stands for.
    void everyAlertPastTheBoxBoundIsPostedAndShown()
    {
        FakeNotificationServer server;
        QVERIFY(server.registered);
        MonitorWindow w(FeedTable{});
        w.sound_enabled = false;
        w.handle_feed_update(PTWC, bulletin(QStringLiteral("P0"), QStringLiteral("1")));
        const int alerts = MonitorWindow::MAX_OPEN_ALERT_BOXES + 2;
        int sent = 0;
        qsizetype open_at_end = 0;
        QString newest_text;
        std::optional<test::AlertBoxWatch> closer;
        // Each alert comes from inside the box the one before opened, as
        // the poller's results do.
        std::function<void()> send_next = [&] {
            if (sent == alerts) {
                open_at_end = test::open_alert_boxes().size();
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    box && box->isVisible())
                    newest_text = box->text();
                closer.emplace(test::every_alert_box,
                               [](QMessageBox *box) { box->buttons().first()->click(); });
                return;
            }
            ++sent;
            QTimer::singleShot(20, &w, send_next);
            w.handle_feed_update(PTWC,
                                 bulletin(QStringLiteral("P%1").arg(sent), QStringLiteral("1"),
                                          QStringLiteral("Warning %1").arg(sent)));
        };
        QTimer::singleShot(0, &w, send_next);
        QTRY_VERIFY_WITH_TIMEOUT(closer && test::open_alert_boxes().isEmpty(), 30000);
        QVERIFY2(closer->problem().isEmpty(), qPrintable(closer->problem()));
        QCOMPARE(open_at_end, qsizetype(MonitorWindow::MAX_OPEN_ALERT_BOXES));
        QVERIFY2(newest_text.startsWith(
                     QStringLiteral("[PTWC] Warning %1\n\nUpdated: 1\n\n").arg(alerts)),
                 qPrintable(newest_text));
        QVERIFY2(newest_text.contains(u"stands for 3 alerts"), qPrintable(newest_text));
        QTRY_COMPARE(server.calls.size(), alerts);
        for (int i = 0; i < alerts; ++i)
            QCOMPARE(server.calls[i].body,
                     QStringLiteral("[PTWC] Warning %1\n\nUpdated: 1").arg(i + 1));
        QCOMPARE(log_lines(w.page_logs).filter(u"PRODUCT: [PTWC]").size(), alerts);
    }
};

QTEST_MAIN(TestDesktopNotification)
#include "tst_desktop_notification.moc"
