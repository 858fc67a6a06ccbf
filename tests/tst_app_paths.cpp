// SPDX-License-Identifier: MIT
// Where the program finds its logo and its alarm, packaged and in a
// development run: the candidates in order, the first existing file made
// absolute, and what a run from this build tree finds.
#include "app/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace swellguard;

namespace {

// Creates an empty file at the path, with any missing parent directories. It returns nothing to
// check: a file that cannot be created ends the whole run through qFatal, because a case without
// its files would test a different set of candidates.
void touch(const QString &path)
{
    // QFile::open creates the file but not the directories above it, so these must exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

} // namespace

// The cases share one piece of process state, the working directory. start_dir is read when the
// object is constructed, before Qt Test runs the first slot, so it still holds the directory the
// run was started in.
class TestAppPaths : public QObject {
    Q_OBJECT

    const QString start_dir = QDir::currentPath();

private Q_SLOTS:
    // Cases change the working directory; each ends back where the test began.
    void cleanup() { QDir::setCurrent(start_dir); }

    // Rows list lower-ranked files beside the winner where order matters: the first row creates
    // three logos and expects data/images, the second leaves that one out and expects data/
    // directly.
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
        // The logo under data/ exists here and data_dir is set too, so the row passes only if a
        // development form ignores the data directory.
        QTest::newRow("development: working directory images")
            << false << QStringList{"data/images/tremvale-logo.png", "cwd/images/tremvale-logo.png"}
            << "cwd/images/tremvale-logo.png";
        QTest::newRow("development: working directory directly")
            << false << QStringList{"cwd/tremvale-logo.png"} << "cwd/tremvale-logo.png";
        QTest::newRow("no logo anywhere")
            << true << QStringList{"cwd/images/other.png"} << QString();
        // Creating the file x makes tremvale-logo.png a directory, so a bare existence check would
        // wrongly accept it.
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
        // setCurrent fails on a missing directory, and a row need not list a file under cwd/.
        QDir().mkpath(root.filePath(QStringLiteral("cwd")));
        QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("cwd"))));
        AppForm form;
        form.packaged = packaged;
        form.data_dir = root.filePath(QStringLiteral("data"));
        const QString found = _resolve_icon(form);
        // Only the expected side is made canonical, so the resolver's own result must already
        // match that form. An empty expectation is handled apart, since joining it to the root
        // would name the root directory itself.
        QCOMPARE(found, expected.isEmpty()
                            ? QString()
                            : QFileInfo(root.filePath(expected)).canonicalFilePath());
        QVERIFY(found.isEmpty() || QFileInfo(found).isAbsolute());
    }

    void resolveSoundCandidates_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected"); // relative to the temp root; "" = relative fallback
        const QString f = QStringLiteral("new-zealand-eas-alarm-tsunami.mp3");
        QTest::newRow("development: sound beside the code's parent")
            << false << QStringList{"src/sound/" + f, "src/dashboard/sound/" + f, "cwd/sound/" + f}
            << "src/sound/" + f;
        QTest::newRow("development: sound under the code")
            << false << QStringList{"src/dashboard/sound/" + f, "src/dashboard/" + f}
            << "src/dashboard/sound/" + f;
        QTest::newRow("development: beside the code")
            << false << QStringList{"src/dashboard/" + f, "cwd/sound/" + f} << "src/dashboard/" + f;
        // The copy under app/ is a decoy: executable_dir points there, yet a development form must
        // pass it over for the working directory.
        QTest::newRow("development: working directory last")
            << false << QStringList{"cwd/sound/" + f, "app/sound/" + f} << "cwd/sound/" + f;
        QTest::newRow("packaged: sound beside the executable")
            << true << QStringList{"app/sound/" + f, "app/" + f, "src/sound/" + f}
            << "app/sound/" + f;
        QTest::newRow("packaged: beside the executable")
            << true << QStringList{"app/" + f, "cwd/sound/" + f} << "app/" + f;
        QTest::newRow("packaged: working directory last")
            << true << QStringList{"cwd/sound/" + f, "src/sound/" + f} << "cwd/sound/" + f;
        // The only alarm lies in the source tree, which a packaged form must not search, so the
        // relative path comes back although a file exists.
        QTest::newRow("nowhere: relative fallback")
            << true << QStringList{"src/sound/" + f} << QString();
    }
    void resolveSoundCandidates()
    {
        QFETCH(bool, packaged);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString &file : present) {
            QDir().mkpath(QFileInfo(root.filePath(file)).absolutePath());
            QFile out(root.filePath(file));
            // A failure here ends only the current row, unlike touch, which stops the run.
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        // On Unix a path that climbs out of src/dashboard with ".." resolves only if that
        // directory exists. Without it, the "nowhere" row could pass merely because src/dashboard
        // was missing.
        for (const char *dir : {"cwd", "app", "src/dashboard"})
            QDir().mkpath(root.filePath(QLatin1String(dir)));
        QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("cwd"))));
        AppForm form;
        form.packaged = packaged;
        form.executable_dir = root.filePath(QStringLiteral("app"));
        form.data_dir = form.executable_dir;
        form.code_dir = root.filePath(QStringLiteral("src/dashboard"));
        const QString found = _resolve_sound_path(form);
        // Unlike the logo, which resolves to an empty string, an alarm found nowhere still yields
        // a path. Otherwise both sides are made canonical, so the result may contain ".." or
        // links.
        if (expected.isEmpty())
            QCOMPARE(found, QStringLiteral("sound/new-zealand-eas-alarm-tsunami.mp3"));
        else
            QCOMPARE(QFileInfo(found).canonicalFilePath(),
                     QFileInfo(root.filePath(expected)).canonicalFilePath());
        QVERIFY(expected.isEmpty() || QFileInfo(found).isAbsolute());
    }

    // This test is a development run, as the program is when started from
    // its build tree: no marker beside it says otherwise. It plays the alarm
    // of the source tree it was built from, whatever the working directory;
    // the logo is only looked for in the working directory.
    void developmentRunFindsItsDataInTheSourceTree()
    {
        const AppForm form = current_app_form();
        QVERIFY(!form.packaged);
        QVERIFY(form.data_dir.isEmpty());
        const QDir source(QStringLiteral(SWELLGUARD_SOURCE_DIR));
        const QString source_alarm = QFileInfo(source.filePath(SOUND_PATH)).canonicalFilePath();
        // canonicalFilePath is empty for a missing file, so without this check the later
        // comparison could pass with two empty strings.
        QVERIFY(!source_alarm.isEmpty());

        // An empty working directory holds neither file, so an alarm found from here cannot have
        // come from it.
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QString alarm = _resolve_sound_path();
        QVERIFY2(QFileInfo(alarm).isAbsolute(), qPrintable(alarm));
        QCOMPARE(QFileInfo(alarm).canonicalFilePath(), source_alarm);
        QCOMPARE(_resolve_icon(), QString());

        // The same call now finds the logo, so the lookup has to read the working directory at
        // each call and not keep an earlier answer.
        QVERIFY(QDir::setCurrent(source.path()));
        QCOMPARE(QFileInfo(_resolve_icon()).canonicalFilePath(),
                 QFileInfo(source.filePath(LOGO_PATH)).canonicalFilePath());
    }
};

// The guiless main creates a QCoreApplication, so these cases run without a display.
QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"
