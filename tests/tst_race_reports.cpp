// SPDX-License-Identifier: MIT
// ThreadSanitizer still reports a race on the program's own types with the
// suppression file the tests run with: each case is a child process of this
// test with one race planted on a PollOutcome, run with the test's own
// sanitizer options, and its report must name the race. The suppression file
// leaves out only Qt's hand-over of a queued signal's arguments; an entry that
// matched every copy or destruction of a queued type would make these cases
// pass quietly. Outside a ThreadSanitizer tree the test skips.
#include "feeds/atom_poller.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QVariant>

#include <cstring>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define SWELLGUARD_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SWELLGUARD_UNDER_TSAN 1
#endif
#endif

using namespace swellguard;

namespace {

// What the planted races share, unguarded on purpose.
PollOutcome shared_outcome;

// A worker thread writes the value while the main thread reads it.
int race_read_in_another_thread()
{
    std::thread writer([] {
        shared_outcome.reason = QStringLiteral("written by the worker");
        shared_outcome.failure = FeedError::Kind::Network;
    });
    QThread::msleep(50);
    const bool delivered = shared_outcome.delivered();
    writer.join();
    return delivered ? 0 : 1;
}

// The main thread copies the value through its metatype (a QVariant) while a
// worker writes it: the same copy function as a queued signal's, another
// caller.
int race_copied_through_a_variant()
{
    std::thread writer([] {
        for (int i = 0; i < 1000; ++i)
            shared_outcome.failure = FeedError::Kind(i % 8);
    });
    qsizetype kept = 0;
    for (int i = 0; i < 1000; ++i)
        kept += QVariant::fromValue(shared_outcome).isValid() ? 1 : 0;
    writer.join();
    return kept == 1000 ? 0 : 1;
}

} // namespace

class TestRaceReports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void racesOnTheProgramsTypesAreReported_data()
    {
        QTest::addColumn<QString>("race");
        QTest::newRow("read in another thread") << QStringLiteral("read-in-another-thread");
        QTest::newRow("copied through a variant") << QStringLiteral("copied-through-a-variant");
    }
    void racesOnTheProgramsTypesAreReported()
    {
#ifndef SWELLGUARD_UNDER_TSAN
        QSKIP("not a ThreadSanitizer build");
#endif
        QFETCH(QString, race);
        const QString options = qEnvironmentVariable("TSAN_OPTIONS");
        QVERIFY2(options.contains(u"suppressions="),
                 "run by CTest, which gives the suppression file in TSAN_OPTIONS");
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--plant"), race});
        QVERIFY(child.waitForFinished(60000));
        const QString report = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(report.contains(u"WARNING: ThreadSanitizer: data race"), qPrintable(report));
        QVERIFY2(report.contains(u"swellguard::PollOutcome") || report.contains(u"FeedError::Kind"),
                 qPrintable(report));
        // The sanitizer's exit status for a run with reports (exitcode=66).
        QVERIFY2(child.exitCode() != 0, qPrintable(report));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--plant") == 0) {
        QCoreApplication app(argc, argv);
        if (std::strcmp(argv[2], "read-in-another-thread") == 0)
            return race_read_in_another_thread();
        if (std::strcmp(argv[2], "copied-through-a-variant") == 0)
            return race_copied_through_a_variant();
        return 2;
    }
    QCoreApplication app(argc, argv);
    TestRaceReports test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_race_reports.moc"
