// SPDX-License-Identifier: MIT
// The dashboard window: pages, rendering, the log, teardown.
#include "dashboard/monitor_window.h"
#include "support/event_loop.h"
#include "support/https_test_server.h"
#include "support/logo_pixels.h"
#include "support/test_feeds.h"
#include "support/window_helpers.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>

using namespace swellguard;
using swellguard::test::bulletin;
using swellguard::test::log_lines;
using swellguard::test::scrolled_to_end_caret_at_start;

namespace {

// Forty box-drawing horizontal lines (U+2500), the text the Live Feed page puts between its two
// feeds.
const QString RULE = QString(40, QChar(0x2500));

// Each block of a rich-text page as a reader sees it: its alignment, heading
// level, bullet, rule, text size and colour, its text, and the pictures in it.
QStringList shown_blocks(const QTextDocument *document)
{
    // Each block becomes one string, its looks joined by commas, then a colon and its text. The
    // looks come in the order of the tests below, so a centred paragraph in 14-pixel type reads
    // "centred, 14 px: Version 1.0", and expected strings must keep that order.
    QStringList blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QStringList look;
        // Alignment is a set of flags that may hold a vertical part too, so the one bit is tested
        // instead of comparing the whole value.
        if (format.alignment() & Qt::AlignHCenter)
            look << QStringLiteral("centred");
        if (format.headingLevel() > 0)
            look << QStringLiteral("heading %1").arg(format.headingLevel());
        // textList() is null for a block outside any list, hence the test before it is used.
        if (block.textList() && block.textList()->format().style() == QTextListFormat::ListDisc)
            look << QStringLiteral("bullet");
        // A horizontal rule is a block of its own, marked only by this property; it has no text,
        // so it comes out as plain "rule".
        if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            look << QStringLiteral("rule");
        QString text;
        // A fragment is a run of characters sharing one format, so a paragraph with mixed
        // formatting takes several turns.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat chars = fragment.charFormat();
            // A picture stands in the text as a single placeholder character; its name and width
            // are written in its place so that the expected strings stay readable.
            if (chars.isImageFormat()) {
                const QTextImageFormat image = chars.toImageFormat();
                text += QStringLiteral("[image %1, %2 wide]").arg(image.name()).arg(image.width());
                continue;
            }
            // Colour and size are taken only while no text has been gathered, so they are those of
            // the block's start. A later run in another colour, or text after a picture, adds
            // nothing to the looks.
            if (text.isEmpty() && chars.hasProperty(QTextFormat::ForegroundBrush))
                look << chars.foreground().color().name();
            if (text.isEmpty() && chars.hasProperty(QTextFormat::FontPixelSize))
                look << QStringLiteral("%1 px").arg(chars.intProperty(QTextFormat::FontPixelSize));
            text += fragment.text();
        }
        // A line break inside a paragraph is U+2028, not a new block; as " / " it stays visible in
        // the one string.
        text.replace(QChar::LineSeparator, QStringLiteral(" / "));
        if (look.isEmpty())
            blocks << text;
        else
            blocks << look.join(QStringLiteral(", ")) + (text.isEmpty() ? QString() : u": " + text);
    }
    return blocks;
}

// Puts the working directory back as it was.
struct WorkingDirectory {
    const QString old = QDir::currentPath();
    // A failing QCOMPARE or QVERIFY returns from the test at once; restoring in the destructor
    // covers that way out too, so the next test does not start in a changed directory.
    ~WorkingDirectory() { QDir::setCurrent(old); }
};

} // namespace

// Each test makes its own window, so no state passes from one to the next. All but the teardown
// test give it an empty feed table and hand it bulletins through handle_feed_update(), as if a
// poll had brought them.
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
        // A row of the sidebar and its page share one index; the MonitorWindow::ROW_ constants
        // used by the other tests rest on this.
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
        // Item 1 takes all the spare width when the window grows, while the sidebar keeps its 180
        // pixels.
        QCOMPARE(layout->stretch(1), 1);
        // Both centers have an entry before any poll, even with an empty feed table. The keys are
        // compared because value() would also give an empty optional for a missing key, so the
        // checks below could not tell the two apart.
        for (const auto *map : {&w.last_ids, &w.last_updated})
            QCOMPARE(map->keys(), (QStringList{"NTWC", "PTWC"}));
        QVERIFY(!w.latest.value(QStringLiteral("PTWC")).has_value());
        QVERIFY(!w.last_ids.value(QStringLiteral("NTWC")).has_value());
    }

    // What a screen reader is told of the window, whatever it shows: a
    // frame named by its title, a named sidebar, each page named as its row,
    // the poll slider named for what it sets with its label as its label.
    void screenReaderNamesTheWindowAndItsPages()
    {
        MonitorWindow w(FeedTable{});
        w.setWindowTitle(QStringLiteral("Swellguard"));
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&w);
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Swellguard"));

        QAccessibleInterface *sidebar = QAccessible::queryAccessibleInterface(w.sidebar);
        QCOMPARE(sidebar->role(), QAccessible::List);
        QVERIFY(!sidebar->text(QAccessible::Name).isEmpty());
        // The name is compared with the sidebar's text, not with a literal, so a renamed row must
        // rename its page as well.
        for (int row = 0; row < w.stack->count(); ++row) {
            QAccessibleInterface *page =
                QAccessible::queryAccessibleInterface(w.stack->widget(row));
            QCOMPARE(page->text(QAccessible::Name), w.sidebar->item(row)->text());
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(w.page_ptwc)->role(),
                 QAccessible::EditableText);

        QAccessibleInterface *slider = QAccessible::queryAccessibleInterface(w.poll_slider);
        QCOMPARE(slider->role(), QAccessible::Slider);
        QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Poll interval"));
        // Each relation is a pair of the related interface and the kind of relation; the one found
        // here must lead back to the label widget itself.
        const auto labels = slider->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), w.poll_label);
        // The label on screen reads as before.
        QCOMPARE(w.poll_label->text(), QStringLiteral("Poll Interval: 180 seconds"));
        // Moving the slider changes the label's text but not the slider's own name. The value is
        // told through the label, so the name stays a fixed description of what is being set.
        w.poll_slider->setValue(5);
        QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Poll interval"));
        QCOMPARE(labels.first().first->text(QAccessible::Name),
                 QStringLiteral("Poll Interval: 5 seconds"));
    }

    void liveFeedAtStart()
    {
        MonitorWindow w(FeedTable{});
        QCOMPARE(w.sidebar->currentRow(), int(MonitorWindow::ROW_LIVE_FEED));
        QCOMPARE(w.page_live->toPlainText().split(u'\n'),
                 (QStringList{"PTWC Feed:", "(no data yet)", "", RULE, "",
                              "NTWC Feed:", "(no data yet)"}));
        // The About page is filled when it is selected, not when the window is made.
        QVERIFY(w.page_about->toPlainText().isEmpty());
    }

    // A very long bulletin reaches its page in steps, from the event loop,
    // and the page ends holding exactly the whole text, scrolled to its end
    // with its caret at the start; a newer text arriving during the fill wins.
    void longTextFillsInSteps_data()
    {
        QTest::addColumn<int>("first_lines");
        QTest::addColumn<int>("second_lines"); // 0: none
        // Ten lines make 289 characters, far below the 32768 at which the test expects steps;
        // 30000 lines make 978889.
        QTest::newRow("short: at once") << 10 << 0;
        QTest::newRow("long: in steps") << 30000 << 0;
        QTest::newRow("long, then short during the fill") << 30000 << 10;
        QTest::newRow("long, then another long during the fill") << 30000 << 20000;
    }
    void longTextFillsInSteps()
    {
        QFETCH(int, first_lines);
        QFETCH(int, second_lines);
        // Every line carries its tag and number, so a line lost, repeated, out of order or left
        // over from the other text makes the final comparison fail.
        const auto text_of = [](int lines, const QString &tag) {
            QStringList out;
            for (int i = 0; i < lines; ++i)
                out << QStringLiteral("%1 line %2 of the bulletin").arg(tag).arg(i);
            return out.join(u'\n');
        };
        MonitorWindow w(FeedTable{});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Only the page on screen is rendered, so the PTWC row must be selected before the
        // bulletin arrives.
        w.sidebar->setCurrentRow(MonitorWindow::ROW_PTWC);
        Bulletin first = bulletin(QStringLiteral("urn:a"), QStringLiteral("U1"));
        first.full = text_of(first_lines, QStringLiteral("first"));
        w.handle_feed_update(QStringLiteral("PTWC"), first);
        const bool stepped = first.full.size() > 32 * 1024;
        // No event has been processed since the update, so the page already holds the whole text
        // only if it was set in one go. For a long text the two must still differ here.
        QCOMPARE(w.page_ptwc->toPlainText() == first.full, !stepped);
        QString expected = first.full;
        if (second_lines) {
            Bulletin second = first; // same product: no alert
            second.full = text_of(second_lines, QStringLiteral("second"));
            // Letting the loop turn once puts the second text in the middle of the first fill,
            // where leftover steps could mix the two.
            QCoreApplication::processEvents(); // one step of the first fill
            w.handle_feed_update(QStringLiteral("PTWC"), second);
            expected = second.full;
        }
        // characterCount() includes the document's final paragraph separator, so 289 characters of
        // text count as 290. Comparing the count is cheap enough to repeat while waiting; the text
        // itself is compared once, below.
        QTRY_COMPARE_WITH_TIMEOUT(w.page_ptwc->document()->characterCount() - 1,
                                  int(expected.size()), 20000);
        QTest::qWait(50); // a superseded fill would have added to it by now
        QCOMPARE(w.page_ptwc->toPlainText(), expected);
        QVERIFY(scrolled_to_end_caret_at_start(w.page_ptwc));
    }

    void centerPagesBeforeAndAfterData()
    {
        MonitorWindow w(FeedTable{});
        w.sidebar->setCurrentRow(MonitorWindow::ROW_PTWC);
        QCOMPARE(w.page_ptwc->toPlainText(), QStringLiteral("(no PTWC data yet)"));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_NTWC);
        QCOMPARE(w.page_ntwc->toPlainText(), QStringLiteral("(no NTWC data yet)"));
        // NTWC is the selected row, so this update renders its page at once.
        w.handle_feed_update(QStringLiteral("NTWC"),
                             bulletin(QStringLiteral("urn:n"), QStringLiteral("U1")));
        QCOMPARE(w.page_ntwc->toPlainText(),
                 QStringLiteral("TITLE: Tsunami Statement\nUPDATED: U1"));
        QCOMPARE(w.page_ntwc->textCursor().position(), 0); // read from the title
        // Not visible: the PTWC page keeps what it showed when last selected.
        QCOMPARE(w.page_ptwc->toPlainText(), QStringLiteral("(no PTWC data yet)"));
        // The NTWC bulletin came while another page was on screen; selecting the Live Feed must
        // build the page from what the window has stored.
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LIVE_FEED);
        QVERIFY(w.page_live->toPlainText().endsWith(
            u"NTWC Feed:\nTITLE: Tsunami Statement\nUPDATED: U1"));
        // A center without data keeps its placeholder beside one that has a bulletin, and the
        // order stays PTWC first.
        QVERIFY(w.page_live->toPlainText().startsWith(u"PTWC Feed:\n(no data yet)\n\n" + RULE));
    }

    // A bulletin is shown as the text it is, markup and all, on every page
    // that shows it, its caret at the start.
    void bulletinPagesArePlainText()
    {
        MonitorWindow w(FeedTable{});
        const QString title = QStringLiteral("<b>Tsunami</b> Warning <i>1</i>");
        // The tags and the "&amp;" would vanish or change if a page read the text as HTML, so an
        // exact match with b.full proves plain text.
        const Bulletin b{QStringLiteral("urn:m"), title, QStringLiteral("U"),
                         u"TITLE: " + title + u"\nUPDATED: U\n\n<p>Evacuate &amp; <br>move</p>"};
        // Both bulletins arrive while the Live Feed is shown; the center pages get them on being
        // selected in the loop below.
        w.handle_feed_update(QStringLiteral("PTWC"), b);
        w.handle_feed_update(QStringLiteral("NTWC"), b);
        for (const auto &[row, page] : {std::pair{MonitorWindow::ROW_PTWC, w.page_ptwc},
                                        std::pair{MonitorWindow::ROW_NTWC, w.page_ntwc}}) {
            w.sidebar->setCurrentRow(row);
            QCOMPARE(page->toPlainText(), b.full);
            QCOMPARE(page->textCursor().position(), 0);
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
        // Six rows by two ways make twelve cases, and each row expects the same pages whether it
        // was selected or a poll result came in.
        for (bool by_poll : {false, true}) {
            const char *how = by_poll ? "poll result with" : "selecting";
            using W = MonitorWindow;
            QTest::addRow("%s Live Feed", how)
                << int(W::ROW_LIVE_FEED) << by_poll << QList<int>{W::ROW_LIVE_FEED};
            QTest::addRow("%s PTWC", how) << int(W::ROW_PTWC) << by_poll << QList<int>{W::ROW_PTWC};
            QTest::addRow("%s NTWC", how) << int(W::ROW_NTWC) << by_poll << QList<int>{W::ROW_NTWC};
            // Log lines are added as they happen and Settings is no text page, so neither
            // selecting them nor a poll renders anything.
            QTest::addRow("%s Logs", how) << int(W::ROW_LOGS) << by_poll << QList<int>{};
            QTest::addRow("%s Settings", how) << int(W::ROW_SETTINGS) << by_poll << QList<int>{};
            // A poll result renders the About page anew too when it is on screen, although no
            // bulletin is shown there.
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
        // The index in this list is the row, which lets the check below ask rendered.contains(i).
        // Logs and Settings are null and are skipped.
        const QList<QTextEdit *> pages{w.page_live, w.page_ptwc, w.page_ntwc,
                                       nullptr,     nullptr,     w.page_about};
        // Any render replaces the marker, so its survival shows that a page was left alone. It is
        // set after the first selection, whose own render must not count.
        for (QTextEdit *page : pages) {
            if (page)
                page->setPlainText(QStringLiteral("marker"));
        }
        if (by_poll) {
            // Both centers get a bulletin, so every page has news to show and only being out of
            // sight can keep it from rendering.
            w.handle_feed_update(QStringLiteral("PTWC"),
                                 bulletin(QStringLiteral("urn:p"), QStringLiteral("U")));
            w.handle_feed_update(QStringLiteral("NTWC"),
                                 bulletin(QStringLiteral("urn:n"), QStringLiteral("U")));
        } else {
            w.sidebar->setCurrentRow(row);
        }
        QCOMPARE(w.stack->currentIndex(), row);
        for (int i = 0; i < pages.size(); ++i) {
            // This checks both directions: the page on screen must have lost its marker and each
            // other page must still have it.
            if (pages[i])
                QCOMPARE(pages[i]->toPlainText() != u"marker", rendered.contains(i));
        }
    }

    void resultOfNothingRendersNothing()
    {
        MonitorWindow w(FeedTable{});
        // The Live Feed is the page at start, so it is the one a needless render would overwrite.
        w.page_live->setPlainText(QStringLiteral("marker"));
        // An empty optional stands for a poll without a bulletin: it leaves the page, the log and
        // the stored bulletin as they were.
        w.handle_feed_update(QStringLiteral("PTWC"), std::nullopt);
        QCOMPARE(w.page_live->toPlainText(), QStringLiteral("marker"));
        QVERIFY(w.page_logs->toPlainText().isEmpty());
        QVERIFY(!w.latest.value(QStringLiteral("PTWC")).has_value());
    }

    // The About page as it is shown: the logo, loaded from the working
    // directory and drawn 768 pixels wide, then the headings, paragraphs and
    // lists in order, each with its alignment, size and colour; the same
    // page at every call.
    void aboutPageElements()
    {
        const WorkingDirectory restored;
        // The page names its logo by a relative path, images/tremvale-logo.png, so whether the
        // picture is found depends on this directory.
        QVERIFY(QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR)));
        MonitorWindow w(FeedTable{});
        QCOMPARE(w._build_about_page(), w._build_about_page());
        // Of 1000 pixels the sidebar takes 180, the margins 16 and the spacing 10, which leaves
        // 794 for the page, more than the logo's 768.
        w.resize(1000, 950);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_ABOUT);
        const QTextDocument *page = w.page_about->document();
        QCOMPARE(shown_blocks(page),
                 (QStringList{
                     "centred: [image images/tremvale-logo.png, 768 wide]",
                     "centred, heading 2: Swellguard",
                     "centred, 14 px: Version 1.0 / Developed by the Swellguard developers",
                     "rule",
                     "heading 3: About This Application",
                     "This dashboard monitors live tsunami bulletins from:",
                     "bullet: Pacific Tsunami Warning Center (PTWC)",
                     "bullet: National Tsunami Warning Center (NTWC)",
                     "heading 3: Features",
                     "bullet: Live ATOM feed polling",
                     "bullet: Automatic update detection",
                     "bullet: Revision alerts",
                     "bullet: Sound alarms",
                     "bullet: Log viewer",
                     "bullet: Settings panel",
                     "#64748b, 12 px: Part of the Tremvale ecosystem - designed for rapid tsunami "
                     "awareness.",
                 }));
        // The logo is drawn: its crest's orange is on screen above the name.
        const QImage shown = w.page_about->viewport()->grab().toImage();
        // The block list holds the image's name whether or not the file was loaded, so only
        // counting pixels on the screen shows that the logo was found and painted.
        QVERIFY2(test::orange_pixels(shown) > 1000,
                 qPrintable(QString::number(test::orange_pixels(shown))));

        // From a working directory without the logo the page is the same,
        // without the picture, and nothing is reported.
        QTemporaryDir elsewhere;
        // The new directory is empty, so the same relative path now leads to nothing.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        MonitorWindow other(FeedTable{});
        other.resize(1000, 950);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.sidebar->setCurrentRow(MonitorWindow::ROW_ABOUT);
        // The documents are equal because the name and width of the picture come from the page's
        // markup, not from the file.
        QCOMPARE(shown_blocks(other.page_about->document()), shown_blocks(page));
        // Zero here also shows that the orange counted above came from the logo and from nothing
        // else on the page.
        QCOMPARE(test::orange_pixels(other.page_about->viewport()->grab().toImage()), 0);
        QVERIFY(other.page_logs->toPlainText().isEmpty());
    }

    void logLinesAreStampedInOrder()
    {
        MonitorWindow w(FeedTable{});
        w.sidebar->setCurrentRow(MonitorWindow::ROW_SETTINGS); // logged whichever page is on screen
        // Stamps hold whole seconds, so a line may look older than it is: logged at 12:00:00.900
        // it reads 12:00:00, earlier than a start taken at 12:00:00.850. Moving the start back one
        // second allows for that.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        w.log(QStringLiteral("first"));
        w.log(QStringLiteral("second <b>not bold</b> & raw"));
        w.log(QStringLiteral("third"));
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
        const QStringList lines = w.page_logs->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 3);
        // A line is "[", 19 characters of date and time, then "] ", so the closing bracket is at
        // index 20 and the message starts at 22.
        for (const QString &line : lines) {
            QCOMPARE(line.at(0), u'[');
            QCOMPARE(line.mid(20, 2), QStringLiteral("] "));
            const QDateTime stamp =
                QDateTime::fromString(line.mid(1, 19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(stamp.isValid() && stamp >= before && stamp <= after, qPrintable(line));
        }
        // The tags and the bare "&" come back unchanged, so the log takes a message as plain text.
        QCOMPARE(log_lines(w.page_logs),
                 (QStringList{"first", "second <b>not bold</b> & raw", "third"}));
        // The caret is at the very end, unlike on the bulletin pages, where it stays at the start.
        // The last position is one less than characterCount(), which includes the final separator.
        QCOMPARE(w.page_logs->textCursor().position(),
                 w.page_logs->document()->characterCount() - 1);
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
        // Teardown must begin with a request in flight; without this wait the poller could still
        // be idle and the test would prove nothing.
        QVERIFY(requested.wait(10000));
        // The exit is queued so that it runs inside the loop started on the next line; a quit
        // asked for before a loop runs has no effect.
        QTimer::singleShot(0, w.get(), &MonitorWindow::_tray_exit);
        QCOMPARE(test::exec_for_at_most(10000), std::optional<int>(0));
        QElapsedTimer clock;
        clock.start();
        // This call blocks until the poller's thread has ended, so the check that follows needs no
        // waiting of its own.
        w->stop_poller_for_exit();
        QVERIFY(w->poller->isFinished());
        // The lower bound proves that the request really was stalled. With a time limit of 4500 ms
        // it outlasts the 3000 ms wait, so a quicker return would mean that this case was not
        // reached.
        QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
        // Anything the poller's thread queued for the window, such as its failure, would be
        // delivered here and show up in the log.
        QCoreApplication::processEvents();
        QVERIFY(w->page_logs->toPlainText().isEmpty());
        // The window goes while the server it polled still exists, so its destructor runs as part
        // of the test.
        w.reset();
    }
};

// QTEST_MAIN makes the QApplication that widgets need. The .moc file is included below because a
// class with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_MAIN(TestMonitorWindow)
#include "tst_monitor_window.moc"
