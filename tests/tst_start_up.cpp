// SPDX-License-Identifier: MIT
// The program started where it cannot open a display, as a user may start it
// from a text console or over ssh without X forwarding: one line on standard
// error saying why, status 1, and no crash (so no core dump).
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using Vars = QList<QPair<QString, QString>>;

class TestStartUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Vars>("vars");
        QTest::addColumn<QString>("reason"); // a pattern
        QTest::newRow("X11, no DISPLAY")
            << QStringList{} << Vars{{"QT_QPA_PLATFORM", "xcb"}}
            << "could not connect to display.*DISPLAY and WAYLAND_DISPLAY are not set";
        QTest::newRow("X11 asked for on the command line")
            << QStringList{"-platform", "xcb"} << Vars{}
            << "could not connect to display.*DISPLAY and WAYLAND_DISPLAY are not set";
        QTest::newRow("Wayland, no WAYLAND_DISPLAY")
            << QStringList{} << Vars{{"QT_QPA_PLATFORM", "wayland"}}
            << "DISPLAY and WAYLAND_DISPLAY are not set";
    }
    void noDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(Vars, vars);
        QFETCH(QString, reason);
        QTemporaryDir runtime; // the Wayland library's own complaint left out
        QVERIFY(runtime.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        for (const auto &[name, value] : vars)
            env.insert(name, value);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SWELLGUARD_PROGRAM), args);
        QVERIFY(p.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit); // no abort, no core
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()), QString());
        const QRegularExpression line(u"^swellguard: cannot open a display: [^\\n]*" + reason +
                                      u"[^\\n]*\\n$");
        QVERIFY2(line.match(err).hasMatch(), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestStartUp)
#include "tst_start_up.moc"
