// SPDX-License-Identifier: MIT
// The tray icon for a StatusNotifier tray host that starts after the program,
// on a private session bus with a stand-in watcher: registration when the
// watcher appears and again when it comes back, what a host reads (icon, tool
// tip, menu), and what its clicks do.
#include "desktop/tray_host_watch.h"
#include "support/private_session_bus.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <memory>
#include <numeric>

using namespace swellguard;

namespace {

const QString WATCHER = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ITEM_INTERFACE = QStringLiteral("org.kde.StatusNotifierItem");

// One opaque colour makes each pixel known beforehand: Qt::blue must reach a host as the bytes ff
// 00 00 ff. A QPixmap needs the application object, so call this from the tests and not from a
// static initialiser.
QIcon filled_icon(Qt::GlobalColor colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A StatusNotifier watcher with one host, on a connection of its own, as the
// tray's own process would be.
class FakeWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)

public:
    // The adaptor is a child of the object it serves, which is what ExportAdaptors looks for and
    // what deletes it.
    explicit FakeWatcher(QObject *object) : QDBusAbstractAdaptor(object) {}

    // Fixed at true, so these tests do not cover a watcher that has no host.
    bool host_registered() const { return true; }
    QStringList registered() const { return items; }
    int protocol_version() const { return 0; }

    // Registrations in the order they came, duplicates kept: an item that registered twice would
    // fail the comparisons with a one-entry list.
    QStringList items;

public Q_SLOTS:
    // As a public slot of an adaptor this is callable over the bus under its own name. The string
    // is kept as sent, for comparison with the watch's service_name().
    void RegisterStatusNotifierItem(const QString &service) { items.append(service); }
    void RegisterStatusNotifierHost(const QString &) {}
};

// The watcher's process: comes and goes with its bus connection.
struct WatcherProcess {
    // `serve_after_ms`: the watcher takes its name first and serves its
    // object only that much later, as a watcher still starting up does.
    explicit WatcherProcess(int serve_after_ms = 0)
    {
        // Owned by `object`, its parent, so the plain pointer is not deleted here.
        adaptor = new FakeWatcher(&object);
        if (serve_after_ms > 0) {
            peer.own(WATCHER);
            // `object` is the timer's context: if the watcher goes before the time is up, the call
            // is dropped and does not touch a destroyed struct.
            QTimer::singleShot(serve_after_ms, &object, [this] { serve(); });
        } else {
            // The object comes first here, so whoever reacts to the name finds something to call
            // behind it.
            serve();
            peer.own(WATCHER);
        }
    }
    void serve()
    {
        // Only the adaptor's interface is exported, at the path where items look for a watcher.
        peer.serve(QStringLiteral("/StatusNotifierWatcher"), &object,
                   QDBusConnection::ExportAdaptors);
    }

    // Numbers the peers watcher-1, watcher-2 and so on, so that a second watcher in the same run
    // does not reuse the first one's connection name.
    static inline int count = 0;
    QObject object;
    FakeWatcher *adaptor = nullptr;
    test::BusPeer peer{QStringLiteral("watcher-%1").arg(++count)}; // last: it goes first
};

// Asks the bus itself each time, so QTRY_VERIFY can poll it until a name has come or gone.
bool watcher_on_bus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(WATCHER);
}

// Blocks for up to 5 seconds without running the event loop. A timeout or a refusal comes back as
// an ErrorMessage, so callers check the reply's type. Effects that the item queues are not yet
// visible on return, which is why the tests then wait for them.
QDBusMessage call_item(const QString &service, const QString &path, const QString &interface,
                       const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

// Reads through the standard Properties interface, whose Get wraps the value in a variant that is
// unwrapped here. On an error the result is an invalid QVariant, which turns into an empty string
// or list and fails the caller's comparison.
QVariant item_property(const QString &service, const QString &name)
{
    const QDBusMessage reply = call_item(service, QStringLiteral("/StatusNotifierItem"),
                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                         QStringLiteral("Get"), {ITEM_INTERFACE, name});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Labels of the menu's entries, in order, as GetLayout gives them.
QStringList menu_labels(const QString &service)
{
    // Arguments of GetLayout: 0 is the root entry, -1 asks for all levels, and the empty list asks
    // for all properties. The reply holds a revision number and then the layout, hence the check
    // for two arguments and the use of the second.
    const QDBusMessage reply =
        call_item(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                  QStringLiteral("GetLayout"), {0, -1, QStringList()});
    QStringList labels;
    // The error text is returned as the only label, so that a failed comparison prints it.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {QStringLiteral("error: %1").arg(reply.errorMessage())};
    const QDBusArgument layout = reply.arguments().at(1).value<QDBusArgument>();
    int id = -1;
    QVariantMap properties;
    // A QDBusArgument is read front to back, so the order must be that of the signature
    // (ia{sv}av): id, properties, then the array of children.
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        // Each child is a variant holding a structure like the root's. Its id and properties are
        // read and its own children are passed over, so entries of a submenu would not be listed.
        // Id 1 with the label "Show Dashboard" becomes "1 Show Dashboard".
        const QDBusArgument entry = child.variant().value<QDBusArgument>();
        int child_id = -1;
        QVariantMap child_properties;
        entry.beginStructure();
        entry >> child_id >> child_properties;
        entry.endStructure();
        labels.append(QStringLiteral("%1 %2").arg(child_id).arg(
            child_properties.value(QStringLiteral("label")).toString()));
    }
    layout.endArray();
    layout.endStructure();
    return labels;
}

// Receives the item's NewIcon signal.
class SignalCounter : public QObject {
    Q_OBJECT

public:
    int received = 0;

public Q_SLOTS:
    // Takes no arguments because NewIcon carries none. A signal from the bus is connected by its
    // slot's name, so this has to be a real slot; QSignalSpy cannot listen to it.
    void count() { ++received; }
};

} // namespace

// Each test makes its TrayHostWatch with new and does not delete it: the watch goes when cleanup()
// resets the tray. A WatcherProcess on a test's stack has ended by then, so the next test starts
// with neither.
class TestTrayHostWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<QSystemTrayIcon> tray;
    std::unique_ptr<QMenu> menu;
    // Both actions belong to `menu`: they are valid from init() until cleanup() resets it.
    QAction *show_action = nullptr;
    QAction *exit_action = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, so no test has to check for the bus itself.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no private session bus (is dbus-daemon installed?)");
        // The offscreen platform has no tray of Qt's own: the case of a
        // desktop whose tray host was not there when the program started.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void init()
    {
        // A watcher left from the test before could take this test's registration and make its
        // result meaningless.
        QVERIFY(!watcher_on_bus());
        tray = std::make_unique<QSystemTrayIcon>(filled_icon(Qt::blue));
        tray->setToolTip(QStringLiteral("Swellguard"));
        menu = std::make_unique<QMenu>();
        // The order matters: the first entact entry gets id 1 and the second id 2, and the tests
        // below name them by these ids. Id 0 is the root.
        show_action = menu->addAction(QStringLiteral("Show Dashboard"));
        exit_action = menu->addAction(QStringLiteral("Exit"));
        // The tray does not take ownership of the menu, so the menu must outlive it.
        tray->setContextMenu(menu.get());
        tray->show();
    }

    void cleanup()
    {
        // The tray goes first, as it and the watch both hold a pointer to the menu.
        tray.reset();
        menu.reset();
        QTRY_VERIFY(!watcher_on_bus());
    }

    void lateWatcherGetsTheIcon()
    {
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        // Runs the event loop for a while, so that a name taken or an icon reported too early
        // would show in the checks below.
        QTest::qWait(200);
        QVERIFY(watch->service_name().isEmpty());
        QVERIFY(!watch->shows_icon());
        QVERIFY(!watch->tray_present());

        WatcherProcess watcher;
        // Both sides are read anew on each try. It cannot pass too soon: before registration the
        // left side is an empty list, while the right side is a list holding one empty string.
        QTRY_COMPARE(watcher.adaptor->items, QStringList{watch->service_name()});
        QVERIFY(watch->service_name().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
        // Waited for separately, since the watcher records the item before its answer gets back to
        // the watch.
        QTRY_VERIFY(watch->shows_icon());
        QVERIFY(watch->tray_present());
    }

    void watcherThereAlreadyGetsTheIcon()
    {
        WatcherProcess watcher;
        // With the name on the bus before the watch exists, no change of owner is left to announce
        // it: the watch has to find the watcher by itself.
        QTRY_VERIFY(watcher_on_bus());
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        QTRY_COMPARE(watcher.adaptor->items, QStringList{watch->service_name()});
        QTRY_VERIFY(watch->shows_icon());
    }

    void watcherStillStartingUpGetsTheIcon()
    {
        // The name is taken at once and the object follows after 800 ms, so a call made in between
        // finds the name but nothing to answer it.
        WatcherProcess watcher(800);
        QTRY_VERIFY(watcher_on_bus());
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        QTest::qWait(400); // the watcher's name is there, its object is not
        QVERIFY(watcher.adaptor->items.isEmpty());
        // Until the watcher holds the item, no host shows an icon: a
        // minimise must not hide the window.
        QVERIFY(!watch->shows_icon());
        // About 400 ms of the 800 are left at this point, so the limit of 2000 leaves some 1600 ms
        // for a further attempt after the object appears.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.adaptor->items, QStringList{watch->service_name()}, 2000);
        QTRY_VERIFY(watch->shows_icon());
    }

    void watcherThatComesBackGetsTheIconAgain()
    {
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        {
            WatcherProcess first;
            QTRY_COMPARE(first.adaptor->items.size(), 1);
            QTRY_VERIFY(watch->shows_icon());
        }
        // The end of the block closed the first watcher's connection. The watch learns of it from
        // the bus, hence the wait.
        QTRY_VERIFY(!watch->shows_icon());
        QVERIFY(!watch->tray_present());
        WatcherProcess second;
        // The second watcher starts with an empty list, so only a new registration can fill it.
        QTRY_COMPARE(second.adaptor->items, QStringList{watch->service_name()});
        QTRY_VERIFY(watch->shows_icon());
    }

    void iconGoesWithTheTray()
    {
        // Declared outside the block because the watch, which belongs to the tray, outlives the
        // watcher.
        TrayHostWatch *watch = nullptr;
        {
            WatcherProcess watcher;
            watch = new TrayHostWatch(tray.get(), menu.get());
            QTRY_VERIFY(watch->shows_icon());
        }
        // Copied now, because the watch is gone once the tray is reset.
        const QString service = watch->service_name();
        QTRY_VERIFY(!watch->shows_icon());
        tray.reset(); // the watch goes with it, and its name with the watch
        // Checked once, with no waiting: the name has to be free by the time reset() returns.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(service));
    }

    void hostReadsIconToolTipAndMenu()
    {
        WatcherProcess watcher;
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        // The service name is the address for each call below, and it is empty until the watch has
        // found a watcher.
        QTRY_VERIFY(!watch->service_name().isEmpty());
        const QString service = watch->service_name();

        QCOMPARE(item_property(service, QStringLiteral("Title")).toString(),
                 QStringLiteral("Swellguard"));
        QCOMPARE(item_property(service, QStringLiteral("Status")).toString(),
                 QStringLiteral("Active"));
        // The path given here is the one where menu_labels() calls the menu.
        QCOMPARE(item_property(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
                 QStringLiteral("/MenuBar"));

        // The icon's pixels, ARGB in network byte order: opaque blue.
        const QDBusArgument pixmaps =
            item_property(service, QStringLiteral("IconPixmap")).value<QDBusArgument>();
        int images = 0;
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray argb;
            pixmaps.beginStructure();
            pixmaps >> width >> height >> argb;
            pixmaps.endStructure();
            // Four bytes for each pixel: an image of 32 by 32 takes 4096.
            QCOMPARE(argb.size(), width * height * 4);
            // The length is given because the literal contains zero bytes; without it the array
            // would end after the first byte.
            QCOMPARE(argb.left(4), QByteArray("\xff\x00\x00\xff", 4));
            ++images;
        }
        pixmaps.endArray();
        // An empty array would skip the loop and its checks, so at least one image is required.
        QVERIFY(images > 0);

        QCOMPARE(menu_labels(service),
                 (QStringList{QStringLiteral("1 Show Dashboard"), QStringLiteral("2 Exit")}));
    }

    void iconChangeIsAnnounced()
    {
        WatcherProcess watcher;
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        QTRY_VERIFY(!watch->service_name().isEmpty());
        SignalCounter counter;
        // Connected before the icon changes, or the announcement could be missed.
        QVERIFY(QDBusConnection::sessionBus().connect(
            watch->service_name(), QStringLiteral("/StatusNotifierItem"), ITEM_INTERFACE,
            QStringLiteral("NewIcon"), &counter, SLOT(count())));
        tray->setIcon(filled_icon(Qt::red)); // as the stale badge does
        // QSystemTrayIcon has no signal for a changed icon, so the watch has to be told.
        watch->announce_icon();              // as the badge's change then does
        QTRY_COMPARE(counter.received, 1);
        QTest::qWait(1500); // nothing else announces it again
        QCOMPARE(counter.received, 1);
        // Before anything is read, the signature is that of the whole value: an array of width,
        // height and bytes. The pixmaps can thus still be read after the change.
        QCOMPARE(item_property(watch->service_name(), QStringLiteral("IconPixmap"))
                     .value<QDBusArgument>()
                     .currentSignature(),
                 QStringLiteral("a(iiay)"));
    }

    void clicksAreActivations_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("reason");
        QTest::newRow("Activate (a click)")
            << QStringLiteral("Activate") << int(QSystemTrayIcon::Trigger);
        QTest::newRow("SecondaryActivate (middle click)")
            << QStringLiteral("SecondaryActivate") << int(QSystemTrayIcon::MiddleClick);
        QTest::newRow("ContextMenu")
            << QStringLiteral("ContextMenu") << int(QSystemTrayIcon::Context);
    }

    void clicksAreActivations()
    {
        QFETCH(QString, method);
        QFETCH(int, reason);
        WatcherProcess watcher;
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        QTRY_VERIFY(!watch->service_name().isEmpty());
        QSignalSpy activated(tray.get(), &QSystemTrayIcon::activated);
        // The two numbers are the x and y of the click, which all three methods take.
        const QDBusMessage reply =
            call_item(watch->service_name(), QStringLiteral("/StatusNotifierItem"), ITEM_INTERFACE,
                      method, {10, 10});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // Waited for, as the activation may be delivered after the reply; the spy must end with
        // exactly one.
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).value<QSystemTrayIcon::ActivationReason>(),
                 QSystemTrayIcon::ActivationReason(reason));
    }

    void menuClickTriggersItsAction_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<bool>("exits");
        // Only "clicked" on an entry the menu has may trigger an action. A hover and the unknown
        // id 7 still get a normal reply, but trigger nothing.
        QTest::newRow("Show Dashboard clicked") << 1 << QStringLiteral("clicked") << true << false;
        QTest::newRow("Exit clicked") << 2 << QStringLiteral("clicked") << false << true;
        QTest::newRow("Show Dashboard hovered") << 1 << QStringLiteral("hovered") << false << false;
        QTest::newRow("no such entry") << 7 << QStringLiteral("clicked") << false << false;
    }

    void menuClickTriggersItsAction()
    {
        QFETCH(int, id);
        QFETCH(QString, event);
        QFETCH(bool, shows);
        QFETCH(bool, exits);
        WatcherProcess watcher;
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        QTRY_VERIFY(!watch->service_name().isEmpty());
        QSignalSpy show_spy(show_action, &QAction::triggered);
        QSignalSpy exit_spy(exit_action, &QAction::triggered);
        // The values must match the types of Event's arguments: int, string, variant and unsigned
        // int. Hence the wrapped 0 for the data and 0u for the timestamp.
        const QDBusMessage reply =
            call_item(watch->service_name(), QStringLiteral("/MenuBar"),
                      QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                      {id, event, QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(0u)});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // A fixed wait and not a QTRY: the rows that expect no trigger would pass at once, before
        // a wrong one had time to arrive.
        QTest::qWait(100);
        QCOMPARE(show_spy.size(), shows ? 1 : 0);
        QCOMPARE(exit_spy.size(), exits ? 1 : 0);
    }

    // Every call of the menu gets an answer: a value, or an error for what
    // the menu does not have and for a group call naming more entries than
    // any menu has, the last before anything is read of it.
    void menuAnswersEveryCall_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("error");   // empty: a reply
        QTest::addColumn<QVariant>("answer"); // the first value of a reply
        // Makes the ids from 0 to count - 1, so ids(3) is 0, 1, 2. This menu has just those three,
        // the root included; larger lists also name entries it lacks.
        const auto ids = [](int count) {
            QList<int> list(count);
            std::iota(list.begin(), list.end(), 0);
            return QVariant::fromValue(list);
        };
        const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        const QVariant no_names = QVariant::fromValue(QStringList());
        QTest::newRow("GetProperty label")
            << QStringLiteral("GetProperty") << QVariantList{1, QStringLiteral("label")}
            << QString() << QVariant(QStringLiteral("Show Dashboard"));
        QTest::newRow("GetProperty of the root")
            << QStringLiteral("GetProperty") << QVariantList{0, QStringLiteral("children-display")}
            << QString() << QVariant(QStringLiteral("submenu"));
        QTest::newRow("GetProperty unknown property")
            << QStringLiteral("GetProperty") << QVariantList{1, QStringLiteral("icon-name")}
            << invalid << QVariant();
        // A single unknown id is an error here, while the group calls below accept unknown ids up
        // to their bound.
        QTest::newRow("GetProperty unknown entry")
            << QStringLiteral("GetProperty") << QVariantList{9, QStringLiteral("label")} << invalid
            << QVariant();
        // This row and the next fix the bound from both sides: exactly MENU_GROUP_MAX_IDS ids get
        // a reply, one more gets InvalidArgs.
        QTest::newRow("GetGroupProperties at the bound")
            << QStringLiteral("GetGroupProperties")
            << QVariantList{ids(int(MENU_GROUP_MAX_IDS)), no_names} << QString() << QVariant();
        QTest::newRow("GetGroupProperties one over the bound")
            << QStringLiteral("GetGroupProperties")
            << QVariantList{ids(int(MENU_GROUP_MAX_IDS) + 1), no_names} << invalid << QVariant();
        // A million ids are about 4 MB of integers in a single message.
        QTest::newRow("GetGroupProperties a million ids")
            << QStringLiteral("GetGroupProperties") << QVariantList{ids(1000000), no_names}
            << invalid << QVariant();
        QTest::newRow("AboutToShowGroup at the bound")
            << QStringLiteral("AboutToShowGroup") << QVariantList{ids(int(MENU_GROUP_MAX_IDS))}
            << QString() << QVariant();
        QTest::newRow("AboutToShowGroup a million ids")
            << QStringLiteral("AboutToShowGroup") << QVariantList{ids(1000000)} << invalid
            << QVariant();
    }

    void menuAnswersEveryCall()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        QFETCH(QVariant, answer);
        WatcherProcess watcher;
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        QTRY_VERIFY(!watch->service_name().isEmpty());
        const QDBusMessage reply =
            call_item(watch->service_name(), QStringLiteral("/MenuBar"),
                      QStringLiteral("com.canonical.dbusmenu"), method, args);
        if (!error.isEmpty()) {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), error);
            return;
        }
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // Rows without an answer check only that a reply came: the group calls do not return a
        // single variant that could be unwrapped this way.
        if (answer.isValid())
            QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant(), answer);
    }

    // A group call within the bound still names the entries the menu has.
    void groupPropertiesNameTheEntries()
    {
        WatcherProcess watcher;
        auto *watch = new TrayHostWatch(tray.get(), menu.get());
        QTRY_VERIFY(!watch->service_name().isEmpty());
        // Asks for 2, 5 and 1, where 5 does not exist. The result must keep the order asked for
        // and leave 5 out without an error: "2 Exit", then "1 Show Dashboard".
        const QDBusMessage reply = call_item(
            watch->service_name(), QStringLiteral("/MenuBar"),
            QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetGroupProperties"),
            {QVariant::fromValue(QList<int>{2, 5, 1}), QVariant::fromValue(QStringList())});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The first argument is an array of structures, each an id and its properties, read in
        // that order.
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        QStringList entries;
        list.beginArray();
        while (!list.atEnd()) {
            int id = -1;
            QVariantMap properties;
            list.beginStructure();
            list >> id >> properties;
            list.endStructure();
            entries << QStringLiteral("%1 %2").arg(id).arg(
                properties.value(QStringLiteral("label")).toString());
        }
        list.endArray();
        QCOMPARE(entries,
                 (QStringList{QStringLiteral("2 Exit"), QStringLiteral("1 Show Dashboard")}));
    }
};

// The test runs on a session bus of its own, started before anything in Qt
// opens one.
int main(int argc, char **argv)
{
    // Declared first, so it is also destroyed last, after the application and the test object.
    // QTEST_MAIN would leave no place for it ahead of the application.
    const test::PrivateSessionBus bus;
    QApplication app(argc, argv);
    TestTrayHostWatch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray_host_watch.moc"
