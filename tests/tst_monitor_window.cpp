// SPDX-License-Identifier: MIT
// The dashboard window: pages, rendering, the log, the logo lookup, teardown.
#include "dashboard/app_paths.h"
#include "dashboard/monitor_window.h"
#include "dashboard/screen_fit.h"
#include "support/event_loop.h"
#include "support/https_test_server.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace swellguard;
using swellguard::test::bulletin;
using swellguard::test::log_lines;

namespace {

const QString RULE = QString(40, QChar(0x2500));

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

} // namespace

class TestMonitorWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutHasSixPagesInOrder()
    {
        MonitorWindow w(FeedTable{});
        QCOMPARE(w.sidebar->count(), 6);
        QStringList rows;
        for (int i = 0; i < w.sidebar->count(); ++i)
            rows << w.sidebar->item(i)->text();
        QCOMPARE(rows, (QStringList{"Live Feed", "PTWC Message", "NTWC Message", "Logs", "Settings",
                                    "About"}));
        QCOMPARE(w.sidebar->width(), 180);
        QCOMPARE(w.stack->count(), 6);
        QCOMPARE(w.stack->widget(0), w.page_live);
        QCOMPARE(w.stack->widget(3), w.page_logs);
        QCOMPARE(w.stack->widget(4), w.page_settings);
        QCOMPARE(w.stack->widget(5), w.page_about);
        for (QTextEdit *page : {w.page_live, w.page_ptwc, w.page_ntwc, w.page_logs, w.page_about})
            QVERIFY(page->isReadOnly());
        auto *layout = qobject_cast<QHBoxLayout *>(w.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(8, 8, 8, 8));
        QCOMPARE(layout->spacing(), 10);
        QCOMPARE(layout->stretch(1), 1);
        for (const auto *map : {&w.last_ids, &w.last_updated})
            QCOMPARE(map->keys(), (QStringList{"NTWC", "PTWC"}));
        QVERIFY(!w.latest.value(QStringLiteral("PTWC")).has_value());
        QVERIFY(!w.last_ids.value(QStringLiteral("NTWC")).has_value());
    }

    void liveFeedAtStart()
    {
        MonitorWindow w(FeedTable{});
        QCOMPARE(w.sidebar->currentRow(), int(MonitorWindow::ROW_LIVE_FEED));
        QCOMPARE(w.page_live->toPlainText().split(u'\n'),
                 (QStringList{"PTWC Feed:", "(no data yet)", "", RULE, "",
                              "NTWC Feed:", "(no data yet)"}));
        QVERIFY(w.page_about->toPlainText().isEmpty());
    }

    // A very long bulletin reaches its page in steps, from the event loop,
    // and the page ends holding exactly the whole text, scrolled to its end;
    // a newer text arriving during the fill wins.
    void longTextFillsInSteps_data()
    {
        QTest::addColumn<int>("first_lines");
        QTest::addColumn<int>("second_lines"); // 0: none
        QTest::newRow("short: at once") << 10 << 0;
        QTest::newRow("long: in steps") << 30000 << 0;
        QTest::newRow("long, then short during the fill") << 30000 << 10;
        QTest::newRow("long, then another long during the fill") << 30000 << 20000;
    }
    void longTextFillsInSteps()
    {
        QFETCH(int, first_lines);
        QFETCH(int, second_lines);
        const auto text_of = [](int lines, const QString &tag) {
            QStringList out;
            for (int i = 0; i < lines; ++i)
                out << QStringLiteral("%1 line %2 of the bulletin").arg(tag).arg(i);
            return out.join(u'\n');
        };
        MonitorWindow w(FeedTable{});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_PTWC);
        Bulletin first = bulletin(QStringLiteral("urn:a"), QStringLiteral("U1"));
        first.full = text_of(first_lines, QStringLiteral("first"));
        w.handle_feed_update(QStringLiteral("PTWC"), first);
        const bool stepped = first.full.size() > 32 * 1024;
        QCOMPARE(w.page_ptwc->toPlainText() == first.full, !stepped);
        QString expected = first.full;
        if (second_lines) {
            Bulletin second = first; // same product: no alert
            second.full = text_of(second_lines, QStringLiteral("second"));
            QCoreApplication::processEvents(); // one step of the first fill
            w.handle_feed_update(QStringLiteral("PTWC"), second);
            expected = second.full;
        }
        QTRY_COMPARE_WITH_TIMEOUT(w.page_ptwc->document()->characterCount() - 1,
                                  int(expected.size()), 20000);
        QTest::qWait(50); // a superseded fill would have added to it by now
        QCOMPARE(w.page_ptwc->toPlainText(), expected);
        QVERIFY(w.page_ptwc->textCursor().atEnd());
    }

    void centerPagesBeforeAndAfterData()
    {
        MonitorWindow w(FeedTable{});
        w.sidebar->setCurrentRow(MonitorWindow::ROW_PTWC);
        QCOMPARE(w.page_ptwc->toPlainText(), QStringLiteral("(no PTWC data yet)"));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_NTWC);
        QCOMPARE(w.page_ntwc->toPlainText(), QStringLiteral("(no NTWC data yet)"));
        w.handle_feed_update(QStringLiteral("NTWC"),
                             bulletin(QStringLiteral("urn:n"), QStringLiteral("U1")));
        QCOMPARE(w.page_ntwc->toPlainText(),
                 QStringLiteral("TITLE: Tsunami Statement\nUPDATED: U1"));
        QCOMPARE(w.page_ntwc->textCursor().position(),
                 w.page_ntwc->document()->characterCount() - 1);
        // Not visible: the PTWC page keeps what it showed when last selected.
        QCOMPARE(w.page_ptwc->toPlainText(), QStringLiteral("(no PTWC data yet)"));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LIVE_FEED);
        QVERIFY(w.page_live->toPlainText().endsWith(
            u"NTWC Feed:\nTITLE: Tsunami Statement\nUPDATED: U1"));
        QVERIFY(w.page_live->toPlainText().startsWith(u"PTWC Feed:\n(no data yet)\n\n" + RULE));
    }

    // A bulletin is shown as the text it is, markup and all, on every page
    // that shows it; the page still ends scrolled to its end.
    void bulletinPagesArePlainText()
    {
        MonitorWindow w(FeedTable{});
        const QString title = QStringLiteral("<b>Tsunami</b> Warning <i>1</i>");
        const Bulletin b{QStringLiteral("urn:m"), title, QStringLiteral("U"),
                         u"TITLE: " + title + u"\nUPDATED: U\n\n<p>Evacuate &amp; <br>move</p>"};
        w.handle_feed_update(QStringLiteral("PTWC"), b);
        w.handle_feed_update(QStringLiteral("NTWC"), b);
        for (const auto &[row, page] : {std::pair{MonitorWindow::ROW_PTWC, w.page_ptwc},
                                        std::pair{MonitorWindow::ROW_NTWC, w.page_ntwc}}) {
            w.sidebar->setCurrentRow(row);
            QCOMPARE(page->toPlainText(), b.full);
            QCOMPARE(page->textCursor().position(), page->document()->characterCount() - 1);
        }
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LIVE_FEED);
        QVERIFY(w.page_live->toPlainText().endsWith(u"NTWC Feed:\n" + b.full));
    }

    // Which pages a selection or a poll result renders anew.
    void rendersOnlyTheVisiblePage_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("by_poll"); // a poll result instead of a selection
        QTest::addColumn<QList<int>>("rendered");
        for (bool by_poll : {false, true}) {
            const char *how = by_poll ? "poll result with" : "selecting";
            using W = MonitorWindow;
            QTest::addRow("%s Live Feed", how)
                << int(W::ROW_LIVE_FEED) << by_poll << QList<int>{W::ROW_LIVE_FEED};
            QTest::addRow("%s PTWC", how) << int(W::ROW_PTWC) << by_poll << QList<int>{W::ROW_PTWC};
            QTest::addRow("%s NTWC", how) << int(W::ROW_NTWC) << by_poll << QList<int>{W::ROW_NTWC};
            QTest::addRow("%s Logs", how) << int(W::ROW_LOGS) << by_poll << QList<int>{};
            QTest::addRow("%s Settings", how) << int(W::ROW_SETTINGS) << by_poll << QList<int>{};
            QTest::addRow("%s About", how)
                << int(W::ROW_ABOUT) << by_poll << QList<int>{W::ROW_ABOUT};
        }
    }
    void rendersOnlyTheVisiblePage()
    {
        QFETCH(int, row);
        QFETCH(bool, by_poll);
        QFETCH(QList<int>, rendered);
        MonitorWindow w(FeedTable{});
        // A selection must change the row to count: start elsewhere.
        w.sidebar->setCurrentRow(by_poll ? row
                                 : row == MonitorWindow::ROW_SETTINGS
                                     ? MonitorWindow::ROW_LOGS
                                     : MonitorWindow::ROW_SETTINGS);
        const QList<QTextEdit *> pages{w.page_live, w.page_ptwc, w.page_ntwc,
                                       nullptr,     nullptr,     w.page_about};
        for (QTextEdit *page : pages) {
            if (page)
                page->setPlainText(QStringLiteral("marker"));
        }
        if (by_poll) {
            w.handle_feed_update(QStringLiteral("PTWC"),
                                 bulletin(QStringLiteral("urn:p"), QStringLiteral("U")));
            w.handle_feed_update(QStringLiteral("NTWC"),
                                 bulletin(QStringLiteral("urn:n"), QStringLiteral("U")));
        } else {
            w.sidebar->setCurrentRow(row);
        }
        QCOMPARE(w.stack->currentIndex(), row);
        for (int i = 0; i < pages.size(); ++i) {
            if (pages[i])
                QCOMPARE(pages[i]->toPlainText() != u"marker", rendered.contains(i));
        }
    }

    void resultOfNothingRendersNothing()
    {
        MonitorWindow w(FeedTable{});
        w.page_live->setPlainText(QStringLiteral("marker"));
        w.handle_feed_update(QStringLiteral("PTWC"), std::nullopt);
        QCOMPARE(w.page_live->toPlainText(), QStringLiteral("marker"));
        QVERIFY(w.page_logs->toPlainText().isEmpty());
        QVERIFY(!w.latest.value(QStringLiteral("PTWC")).has_value());
    }

    void aboutPageElements()
    {
        MonitorWindow w(FeedTable{});
        const QString html = w._build_about_page();
        const QStringList in_order{
            "<div style=\"text-align:center;\"><img src=\"images/tremvale-logo.png\" "
            "width=\"768\"></div>",
            "<h2 style=\"text-align:center;\">Swellguard</h2>",
            "<p style=\"text-align:center; font-size:14px;\">Version 1.0<br>Developed by the "
            "Swellguard developers</p>",
            "<hr>",
            "<h3>About This Application</h3>",
            "<p>This dashboard monitors live tsunami bulletins from:</p>",
            "<ul><li>Pacific Tsunami Warning Center (PTWC)</li><li>National Tsunami Warning Center "
            "(NTWC)</li></ul>",
            "<h3>Features</h3>",
            "<ul><li>Live ATOM feed polling</li><li>Automatic update detection</li><li>Revision "
            "alerts</li>"
            "<li>Sound alarms</li><li>Log viewer</li><li>Settings panel</li></ul>",
            "<p style=\"color:#64748b; font-size:12px;\">Part of the Tremvale ecosystem - designed "
            "for rapid tsunami awareness.</p>"};
        QCOMPARE(html, in_order.join(QString()));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_ABOUT);
        const QString shown = w.page_about->toPlainText();
        QVERIFY(shown.contains(u"Developed by the Swellguard developers"));
        QVERIFY(shown.contains(u"Settings panel"));
    }

    void logLinesAreStampedInOrder()
    {
        MonitorWindow w(FeedTable{});
        w.sidebar->setCurrentRow(MonitorWindow::ROW_SETTINGS); // logged whichever page is on screen
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        w.log(QStringLiteral("first"));
        w.log(QStringLiteral("second <b>not bold</b> & raw"));
        w.log(QStringLiteral("third"));
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
        const QStringList lines = w.page_logs->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines) {
            QCOMPARE(line.at(0), u'[');
            QCOMPARE(line.mid(20, 2), QStringLiteral("] "));
            const QDateTime stamp =
                QDateTime::fromString(line.mid(1, 19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(stamp.isValid() && stamp >= before && stamp <= after, qPrintable(line));
        }
        QCOMPARE(log_lines(w.page_logs),
                 (QStringList{"first", "second <b>not bold</b> & raw", "third"}));
        QCOMPARE(w.page_logs->textCursor().position(),
                 w.page_logs->document()->characterCount() - 1);
    }

    void resolveIconCandidates_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QStringList>("present"); // under data/ or cwd/
        QTest::addColumn<QString>("expected");    // relative to the temp root, or empty
        QTest::newRow("packaged: data images first")
            << true
            << QStringList{"data/images/tremvale-logo.png", "data/tremvale-logo.png",
                           "cwd/images/tremvale-logo.png"}
            << "data/images/tremvale-logo.png";
        QTest::newRow("packaged: data directly")
            << true << QStringList{"data/tremvale-logo.png", "cwd/images/tremvale-logo.png"}
            << "data/tremvale-logo.png";
        QTest::newRow("packaged: working directory last")
            << true << QStringList{"cwd/images/tremvale-logo.png", "cwd/tremvale-logo.png"}
            << "cwd/images/tremvale-logo.png";
        QTest::newRow("development: working directory images")
            << false << QStringList{"data/images/tremvale-logo.png", "cwd/images/tremvale-logo.png"}
            << "cwd/images/tremvale-logo.png";
        QTest::newRow("development: working directory directly")
            << false << QStringList{"cwd/tremvale-logo.png"} << "cwd/tremvale-logo.png";
        QTest::newRow("no logo anywhere")
            << true << QStringList{"cwd/images/other.png"} << QString();
        QTest::newRow("a directory is no logo")
            << false << QStringList{"cwd/images/tremvale-logo.png/x"} << QString();
    }
    void resolveIconCandidates()
    {
        QFETCH(bool, packaged);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString &file : present)
            touch(root.filePath(file));
        QDir().mkpath(root.filePath(QStringLiteral("cwd")));
        const QString old_cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("cwd"))));
        AppForm form;
        form.packaged = packaged;
        form.data_dir = root.filePath(QStringLiteral("data"));
        const QString found = _resolve_icon(form);
        QDir::setCurrent(old_cwd);
        QCOMPARE(found, expected.isEmpty()
                            ? QString()
                            : QFileInfo(root.filePath(expected)).canonicalFilePath());
        QVERIFY(found.isEmpty() || QFileInfo(found).isAbsolute());
    }

    // The wide logo becomes icon sizes a window manager accepts: square, 128
    // at most (a 256-pixel square overflows the X property).
    void windowIconFitsWindowManagers()
    {
        const QIcon icon =
            window_icon_from(QStringLiteral(SWELLGUARD_SOURCE_DIR "/images/tremvale-logo.png"));
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY(!sizes.isEmpty());
        for (const QSize &size : sizes)
            QVERIFY2(size.width() <= 256 && size.height() <= 256,
                     qPrintable(QString::number(size.width())));
        QCOMPARE(sizes.first(), QSize(128, 128));

        QTemporaryDir dir;
        QPixmap small(48, 48);
        small.fill(Qt::blue);
        QVERIFY(small.save(dir.filePath(QStringLiteral("small.png"))));
        QCOMPARE(window_icon_from(dir.filePath(QStringLiteral("small.png"))).availableSizes(),
                 QList<QSize>{QSize(48, 48)});
        QVERIFY(window_icon_from(dir.filePath(QStringLiteral("missing.png"))).pixmap(16).isNull());
    }

    // The small icons are the logo's wave mark, square, not the banner
    // squeezed: at tray sizes the crest's orange is there and the name's
    // letters are not.
    void iconIsTheLogosSquareEmblem()
    {
        const QImage logo(QStringLiteral(SWELLGUARD_SOURCE_DIR "/images/tremvale-logo.png"));
        QVERIFY(!logo.isNull());
        const QImage emblem = logo_emblem(logo);
        QCOMPARE(emblem.width(), emblem.height());
        QCOMPARE(emblem.width(), logo.height() * 700 / 512);
        const QColor band = logo.pixelColor(0, 0);
        QCOMPARE(emblem.pixelColor(emblem.width() / 2, 2), band); // padding above
        QCOMPARE(emblem.pixelColor(emblem.width() - 3, emblem.height() - 3),
                 logo.pixelColor(emblem.width() - 3, logo.height() - 3)); // band below the mark
        const auto orange_pixels = [](const QImage &image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 130;
                }
            return count;
        };
        const QIcon icon =
            window_icon_from(QStringLiteral(SWELLGUARD_SOURCE_DIR "/images/tremvale-logo.png"));
        for (int size : {16, 22, 24}) {
            const QImage small = icon.pixmap(size).toImage();
            QCOMPARE(small.size(), QSize(size, size)); // square, the whole slot
            QVERIFY2(orange_pixels(small) >= size / 4, qPrintable(QString::number(size)));
        }
        // A square or tall image is already its own emblem.
        const QImage tall(10, 20, QImage::Format_ARGB32);
        QCOMPARE(logo_emblem(tall).size(), QSize(10, 20));
    }

    // The frame is kept inside the screen's available area: moved in when it
    // fits, shrunk as well when it does not, untouched when it is inside.
    void frameKeptInsideAvailableArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside: unchanged")
            << QRect(460, 50, 1000, 980) << QRect(0, 0, 1920, 1080) << QRect(460, 50, 1000, 980);
        QTest::newRow("1366x768: centred window above the top")
            << QRect(183, -121, 1000, 980) << QRect(0, 0, 1366, 768) << QRect(183, 0, 1000, 768);
        QTest::newRow("scale 2: wider and higher than the screen")
            << QRect(-20, -215, 1000, 980) << QRect(0, 0, 960, 540) << QRect(0, 0, 960, 540);
        QTest::newRow("panel at the top: below it")
            << QRect(400, 10, 800, 600) << QRect(0, 32, 1920, 1048) << QRect(400, 32, 800, 600);
        QTest::newRow("off the right and bottom: moved in")
            << QRect(1500, 900, 800, 600) << QRect(0, 0, 1920, 1080) << QRect(1120, 480, 800, 600);
        QTest::newRow("second screen origin")
            << QRect(1800, -50, 1000, 900) << QRect(1920, 0, 1280, 800)
            << QRect(1920, 0, 1000, 800);
    }
    void frameKeptInsideAvailableArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(frame_inside(frame, available), expected);
    }

    // The installed form is told by its marker beside the executable only.
    void developmentRunIsNotPackaged()
    {
        const AppForm form = current_app_form();
        QVERIFY(!form.packaged);
        QCOMPARE(form.code_dir, QStringLiteral(SWELLGUARD_SOURCE_DIR "/dashboard"));
    }

    // The poller's thread has ended before the window (and the poller) go,
    // also when its request is stalled on a server that never answers; the
    // late failure goes nowhere.
    void teardownWaitsForStalledRequest()
    {
        test::SilentFeedServer server;
        // The request outlasts the 3000 ms wait.
        auto w = std::make_unique<MonitorWindow>(test::ptwc_feed(server),
                                                 test::test_fetch_options(4500));
        QSignalSpy requested(&server, &test::HttpsTestServer::requested);
        QVERIFY(requested.wait(10000));
        QTimer::singleShot(0, w.get(), &MonitorWindow::_tray_exit);
        QCOMPARE(test::exec_for_at_most(10000), std::optional<int>(0));
        QElapsedTimer clock;
        clock.start();
        w->stop_poller_for_exit();
        QVERIFY(w->poller->isFinished());
        QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
        QCoreApplication::processEvents();
        QVERIFY(w->page_logs->toPlainText().isEmpty());
        w.reset();
    }
};

QTEST_MAIN(TestMonitorWindow)
#include "tst_monitor_window.moc"
