// SPDX-License-Identifier: MIT
// The window driven through its own poller with the fetch stood in: what each
// outcome of a request shows in the log and as alert boxes, with no server.
#include "dashboard/monitor_window.h"
#include "dashboard/page_fill.h"
#include "feeds/feed_error.h"
#include "feeds/text_cut.h"
#include "support/process_status.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMutex>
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

// What the stood-in fetch does for each URL: "id|updated" a bulletin,
// "nothing" a feed without an identifier, "feed error:WHY" a FeedError,
// "exception:WHY" any other exception.
using Outcomes = QMap<QString, QString>;

// Records the URLs asked for, on the poller's thread.
struct Asked {
    QMutex mutex;
    QStringList urls;
};

AtomPoller::Fetch stood_in_fetch(const Outcomes &outcomes, std::shared_ptr<Asked> asked)
{
    return [outcomes, asked](const QString &url) -> MaybeBulletin {
        {
            QMutexLocker lock(&asked->mutex);
            asked->urls << url;
        }
        const QString outcome = outcomes.value(url);
        if (outcome == u"nothing")
            return std::nullopt;
        if (outcome.startsWith(u"feed error:"))
            throw FeedError(FeedError::Kind::Network, outcome.section(u':', 1));
        if (outcome.startsWith(u"exception:"))
            throw std::runtime_error(outcome.section(u':', 1).toStdString());
        const QString id = outcome.section(u'|', 0, 0);
        const QString updated = outcome.section(u'|', 1);
        return test::bulletin(id, updated, QStringLiteral("Tsunami Warning ") + id);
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

    // One poll cycle fetches the table's URLs in order; each row lists PTWC
    // under several URLs, so that the cycle delivers its results one after
    // the other, as successive polls would.
    void outcomesReachLogAndBoxes_data()
    {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("box");
        QTest::newRow("first bulletin sets the baseline")
            << QStringList{"A|1"} << QStringList{"PTWC -> initial A"} << QString();
        QTest::newRow("new product")
            << QStringList{"A|1", "B|1"}
            << QStringList{"PTWC -> initial A", "PTWC -> NEW PRODUCT A -> B",
                           "PRODUCT: [PTWC] Tsunami Warning B"}
            << QStringLiteral("[PTWC] Tsunami Warning B\n\nUpdated: 1");
        QTest::newRow("revision") << QStringList{"A|1", "A|2"}
                                  << QStringList{"PTWC -> initial A", "PTWC -> REVISION 1 -> 2",
                                                 "PRODUCT: [PTWC] Tsunami Warning A"}
                                  << QStringLiteral("[PTWC] Tsunami Warning A\n\nUpdated: 2");
        QTest::newRow("feed error") << QStringList{"feed error:HTTP 503"}
                                    << QStringList{"PTWC -> error: HTTP 503"} << QString();
        QTest::newRow("any other exception")
            << QStringList{"exception:out of memory"} << QStringList{"PTWC -> error: out of memory"}
            << QString();
        QTest::newRow("no identifier")
            << QStringList{"nothing"} << QStringList{"PTWC -> OK but no identifier"} << QString();
        QTest::newRow("failures between two equal bulletins keep the baseline")
            << QStringList{"A|1", "feed error:Operation timed out", "nothing", "A|1"}
            << QStringList{"PTWC -> initial A", "PTWC -> error: Operation timed out",
                           "PTWC -> OK but no identifier", "PTWC -> no change"}
            << QString();
    }
    void outcomesReachLogAndBoxes()
    {
        QFETCH(QStringList, results);
        QFETCH(QStringList, log);
        QFETCH(QString, box);
        FeedTable feeds;
        Outcomes outcomes;
        QStringList urls;
        for (qsizetype i = 0; i < results.size(); ++i) {
            // Not a URL any request could reach: only the stood-in fetch
            // makes these results.
            urls << QStringLiteral("stand-in:ptwc/%1").arg(i);
            feeds << qMakePair(QStringLiteral("PTWC"), urls.last());
            outcomes.insert(urls.last(), results[i]);
        }
        auto asked = std::make_shared<Asked>();
        // Watches for a box in every row: one that should not come is closed
        // and named in the failure rather than left to hang the test.
        QString seen_box;
        AlertBoxWatch watch(1, [&](QMessageBox *shown) {
            seen_box = shown->text();
            shown->buttons().first()->click();
        });
        MonitorWindow w(feeds, stood_in_fetch(outcomes, asked));
        w.sound_enabled = false;
        QTRY_COMPARE_WITH_TIMEOUT(asked_urls(*asked).size(), urls.size(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tracking_lines(w.page_logs).size(), log.size(), 10000);
        QCOMPARE(tracking_lines(w.page_logs), log);
        if (!box.isEmpty())
            QVERIFY2(watch.problem().isEmpty(), qPrintable(watch.problem()));
        QCOMPARE(seen_box, box);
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
