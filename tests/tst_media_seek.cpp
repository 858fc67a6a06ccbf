// SPDX-License-Identifier: MIT
// Loading the alarm cannot freeze the thread that loads it. Qt 6.4's
// GStreamer back end seeks a new pipeline to 0 while the pipeline's
// streaming thread may be linking the audio output; in the wrong order each
// waits for the other for ever. media_seek_race forces that order: without
// the program's correction its setSource() never returns (which shows the
// order is forced), with it setSource() returns and the alarm loads.
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>
#include <QVersionNumber>

namespace {

const QString alarm_file =
    QStringLiteral(SWELLGUARD_SOURCE_DIR "/sound/new-zealand-eas-alarm-tsunami.mp3");

struct Run {
    bool finished = false;
    QString output;
};

// Runs one loader for at most `ms`; one that has not ended by then is killed.
Run run_loader(const QString &program, int ms)
{
    QProcess loader;
    loader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loader.start(program, {alarm_file});
    Run run;
    if (!loader.waitForStarted(10000))
        return run;
    run.finished = loader.waitForFinished(ms) && loader.exitStatus() == QProcess::NormalExit &&
                   loader.exitCode() == 0;
    if (loader.state() != QProcess::NotRunning) {
        loader.kill();
        loader.waitForFinished(5000);
    }
    run.output = QString::fromLocal8Bit(loader.readAllStandardOutput());
    return run;
}

} // namespace

class TestMediaSeek : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QVersionNumber qt = QLibraryInfo::version();
        if (qt.majorVersion() != 6 || qt.minorVersion() != 4)
            QSKIP("the race and its correction are those of Qt 6.4's media back end");
        QVERIFY(QFileInfo(alarm_file).isFile());
    }

    void loadingInTheRacingOrderReturns()
    {
        // With the correction: setSource() returns, and the pipeline loads.
        const Run guarded = run_loader(QStringLiteral(SWELLGUARD_RACE_GUARDED), 30000);
        QVERIFY2(guarded.finished,
                 qPrintable(QStringLiteral("the corrected loader did not end: ") + guarded.output));
        QVERIFY2(guarded.output.contains(u"returned"), qPrintable(guarded.output));
        // LoadedMedia: the same file, the same order, plays as it should.
        QVERIFY2(guarded.output.contains(u"status loaded"), qPrintable(guarded.output));

        // Without it the same order freezes setSource(): the loader is stuck
        // long after its holds (at most 5 s) are over.
        const Run unguarded = run_loader(QStringLiteral(SWELLGUARD_RACE_UNGUARDED), 15000);
        QVERIFY2(!unguarded.finished,
                 "the uncorrected loader ended: the test no longer forces the racing order");
        QVERIFY2(!unguarded.output.contains(u"returned"), qPrintable(unguarded.output));
    }
};

QTEST_GUILESS_MAIN(TestMediaSeek)
#include "tst_media_seek.moc"
