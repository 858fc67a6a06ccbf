// SPDX-License-Identifier: MIT
// The window driven through its own poller with the fetch stood in: what each
// outcome of a request shows in the log and as alert boxes (the shared table
// of what counts as a new product or a revision), with no server.
#include "app/text_cut.h"
#include "dashboard/monitor_window.h"
#include "dashboard/page_fill.h"
#include "feeds/feed_error.h"
#include "support/process_status.h"
#include "support/transition_table.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>
#include <stdexcept>

using namespace swellguard;
using swellguard::test::AlertBoxWatch;
using swellguard::test::log_lines;
using swellguard::test::tracking_lines;

namespace {

// NOTE: no sound server for this process, whatever the machine runs. Set
// before the application object exists.
[[maybe_unused]] const bool no_sound_server =
    qputenv("PULSE_SERVER", "unix:/nonexistent/swellguard-test");

// Records the URLs asked for, on the poller's thread.
struct Asked {
    QMutex mutex;
    QStringList urls;
};

// What the stood-in fetch does for each URL, as a step of the transition
// table says; each fetch but the first waits for the test to let it go on
// (`gate`), so that every result is handled, its box opened and closed,
// before the next one comes.
AtomPoller::Fetch stood_in_fetch(const QMap<QString, test::TransitionStep> &steps,
                                 std::shared_ptr<Asked> asked, std::shared_ptr<QSemaphore> gate)
{
    return [steps, asked, gate](const QString &url) -> MaybeBulletin {
        bool first = false;
        {
            QMutexLocker lock(&asked->mutex);
            first = asked->urls.isEmpty();
            asked->urls << url;
        }
        if (!first && !gate->tryAcquire(1, 10000))
            throw std::runtime_error("the test did not let the fetch go on");
        const test::TransitionStep step = steps.value(url);
        if (const MaybeBulletin b = test::step_bulletin(step))
            return b;
        if (step.result == u"nothing")
            return std::nullopt;
        if (step.result.startsWith(u"feed error:"))
            throw FeedError(FeedError::Kind::Network, step.result.section(u':', 1));
        if (step.result.startsWith(u"exception:"))
            throw std::runtime_error(step.result.section(u':', 1).toStdString());
        throw std::runtime_error("no such step: " + step.result.toStdString());
    };
}

QStringList asked_urls(Asked &asked)
{
    QMutexLocker lock(&asked.mutex);
    return asked.urls;
}

} // namespace

class TestWindowFetch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR)); }

    // The change-classification table through the window's own poller:
    // one poll cycle fetches the table's URLs in order; each row lists PTWC
    // under several URLs, so that the cycle delivers its results one after
    // the other, as successive polls would, and the poller logs the polls
    // that brought no bulletin.
    void outcomesReachLogAndBoxes_data() { test::add_transition_rows(); }
    void outcomesReachLogAndBoxes()
    {
        QFETCH(QList<test::TransitionStep>, steps);
        FeedTable feeds;
        QMap<QString, test::TransitionStep> by_url;
        QStringList urls;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // Not a URL any request could reach: only the stood-in fetch
            // makes these results.
            urls << QStringLiteral("stand-in:ptwc/%1").arg(i);
            feeds << qMakePair(QStringLiteral("PTWC"), urls.last());
            by_url.insert(urls.last(), steps[i]);
        }
        auto asked = std::make_shared<Asked>();
        auto gate = std::make_shared<QSemaphore>();
        // Closes every box as it comes: one that should not come is named
        // in the comparison rather than left to hang the test.
        QStringList seen_boxes;
        AlertBoxWatch watch(test::every_alert_box, [&](QMessageBox *shown) {
            seen_boxes << shown->text();
            shown->buttons().first()->click();
        });
        MonitorWindow w(feeds, stood_in_fetch(by_url, asked, gate));
        w.sound_enabled = false;
        qsizetype lines = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (i > 0)
                gate->release();
            lines += steps[i].alert ? 2 : 1;
            // At least this step's lines: one too many shows in the
            // comparison below.
            QTRY_VERIFY2_WITH_TIMEOUT(tracking_lines(w.page_logs).size() >= lines,
                                      qPrintable(tracking_lines(w.page_logs).join(u'\n')), 10000);
        }
        w.poller->stop(); // no second cycle
        QCOMPARE(tracking_lines(w.page_logs), test::transition_log(steps, true));
        QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QCOMPARE(seen_boxes, test::transition_boxes(steps));
        QCOMPARE(asked_urls(*asked), urls);
    }

    // A new product whose title or identifier is as long as a body under
    // the limit can make it, through the poller, with the window on screen
    // and a 5 ms heartbeat: the product is tracked, its box comes with as
    // much of the title as a box shows, and the log keeps both lines whole,
    // in pieces no longer than a page lays out at once, on the Logs page too.
    void overlongProductReachesBoxAndLog_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("identifier");
        QString words;
        while (words.size() < 2000000)
            words += QStringLiteral("tsunami ");
        QTest::newRow("title of 2,000,000 characters, no space")
            << QString(2000000, u'x') << QStringLiteral("B");
        QTest::newRow("title of 2,000,000 characters, words")
            << words.left(2000000) << QStringLiteral("B");
        QTest::newRow("identifier of 200,000 characters")
            << QStringLiteral("Tsunami Warning") << QString(200000, u'i');
    }
    void overlongProductReachesBoxAndLog()
    {
        QFETCH(QString, title);
        QFETCH(QString, identifier);
        const QString first = QStringLiteral("stand-in:ptwc/0");
        const QString second = QStringLiteral("stand-in:ptwc/1");
        const FeedTable feeds{{QStringLiteral("PTWC"), first}, {QStringLiteral("PTWC"), second}};
        auto asked = std::make_shared<Asked>();
        const AtomPoller::Fetch fetch = [&, asked](const QString &url) -> MaybeBulletin {
            {
                QMutexLocker lock(&asked->mutex);
                asked->urls << url;
            }
            if (url == first)
                return test::bulletin(QStringLiteral("A"), QStringLiteral("1"));
            return test::bulletin(identifier, QStringLiteral("1"), title);
        };
        QElapsedTimer clock;
        clock.start();
        qint64 last_beat = 0;
        qint64 longest_gap = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            longest_gap = std::max(longest_gap, clock.elapsed() - last_beat);
            last_beat = clock.elapsed();
        });
        heartbeat.start(5);
        const qint64 rss_before = test::resident_kib();

        QString box_text;
        qint64 box_ms = -1;
        AlertBoxWatch watch(1, [&](QMessageBox *shown) {
            box_ms = clock.elapsed();
            box_text = shown->text();
            shown->buttons().first()->click();
        });
        MonitorWindow w(feeds, fetch);
        w.sound_enabled = false;
        w.resize(1000, 950);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE_WITH_TIMEOUT(asked_urls(*asked).size(), 2, 10000);
        w.poller->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!box_text.isEmpty(), 10000);
        QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QCOMPARE(w.last_ids.value(QStringLiteral("PTWC")), std::optional<QString>(identifier));

        // The box: the title as far as a box shows it, its length said,
        // and no line longer than a box holds.
        const QString shown_title =
            title.size() <= LONGEST_ALERT_TEXT
                ? title
                : title.left(LONGEST_ALERT_TEXT) +
                      QStringLiteral("\u2026 (%1 characters)").arg(title.size());
        QString unbroken = box_text;
        unbroken.remove(u'\n');
        QVERIFY2(unbroken.startsWith(u"[PTWC] " + QString(shown_title).remove(u'\n')),
                 qPrintable(box_text.left(200)));
        QVERIFY(box_text.endsWith(u"Updated: 1"));
        for (const QString &line : box_text.split(u'\n')) {
            QVERIFY2(line.size() <= LONGEST_ALERT_TEXT + 30, qPrintable(line.left(100)));
            for (const QString &run : line.split(u' '))
                QVERIFY2(run.size() <= LONGEST_RUN + 1, qPrintable(run.left(100)));
        }

        // The Logs page, opened afterwards, holds both lines whole.
        const qint64 opened_at = clock.elapsed();
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LOGS);
        QTRY_VERIFY_WITH_TIMEOUT(!log_page_filling(w.page_logs), 30000);
        const qint64 logs_ms = clock.elapsed() - opened_at;
        QString flat = w.page_logs->toPlainText();
        flat.remove(u'\n');
        QVERIFY(flat.contains(u"] PTWC -> initial A["));
        QVERIFY(flat.contains(u"] PTWC -> NEW PRODUCT A -> " + identifier + u'['));
        QVERIFY(flat.endsWith(u"] PRODUCT: [PTWC] " + title));
        for (QTextBlock block = w.page_logs->document()->begin(); block.isValid();
             block = block.next())
            QVERIFY2(block.length() - 1 <= LONGEST_SHOWN_LINE,
                     qPrintable(QString::number(block.length())));
        // A normal line after it is a line of its own, at the end.
        w.log(QStringLiteral("PTWC -> no change"));
        QTRY_VERIFY(!log_page_filling(w.page_logs));
        QVERIFY(w.page_logs->document()->lastBlock().text().endsWith(u"] PTWC -> no change"));
        heartbeat.stop();
        qInfo("longest gap %lld ms, box after %lld ms, Logs page filled in %lld ms, "
              "resident %lld KiB before, %lld KiB after",
              longest_gap, box_ms, logs_ms, rss_before, test::resident_kib());
    }
};

QTEST_MAIN(TestWindowFetch)
#include "tst_window_fetch.moc"
