// SPDX-License-Identifier: MIT
// The window driven through its own poller with the fetch stood in: what each
// outcome of a request shows in the log and as alert boxes, with no server.
#include "dashboard/monitor_window.h"
#include "feeds/feed_error.h"
#include "support/window_helpers.h"

#include <QAbstractButton>
#include <QDir>
#include <QMutex>
#include <QTest>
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
};

QTEST_MAIN(TestWindowFetch)
#include "tst_window_fetch.moc"
