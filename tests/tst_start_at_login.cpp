// SPDX-License-Identifier: MIT
// "Start at login" on the Settings page: ticked exactly when the user's
// autostart entry is the program's own; ticking writes an entry that starts
// this program hidden, in the folder it runs in, unticking removes it, a
// rewrite follows the program's state, and an entry of the user's own under
// that name is left as it is, with the box unticked and the log saying why.
#include "dashboard/monitor_window.h"
#include "desktop/autostart_entry.h"
#include "support/window_helpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace swellguard;
using swellguard::test::log_lines;

namespace {

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray FOREIGN_ENTRY =
    "[Desktop Entry]\nType=Application\nName=Swellguard\nExec=swellguard\n";

} // namespace

class TestStartAtLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(_config.isValid());
        qputenv("XDG_CONFIG_HOME", _config.path().toLocal8Bit());
        _entry = _config.filePath(QStringLiteral("autostart/org.tremvale.Swellguard.desktop"));
        QFile::remove(_entry);
        QDir::setCurrent(QStringLiteral(SWELLGUARD_SOURCE_DIR));
    }

    void tickedWritesUntickedRemoves()
    {
        {
            MonitorWindow w(FeedTable{});
            QVERIFY(w.start_at_login_box);
            QCOMPARE(w.start_at_login_box->text(), QStringLiteral("Start at login"));
            QVERIFY(!w.start_at_login_box->isChecked());
            w.start_at_login_box->click();
            QVERIFY(w.start_at_login_box->isChecked());
            QCOMPARE(autostart_entry_at(_entry), AutostartEntry::own);
            const QString text = QString::fromUtf8(read_file(_entry));
            QVERIFY2(text.contains(u"\nExec=" + QCoreApplication::applicationFilePath() +
                                   u" --hidden\n"),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("\nPath=" SWELLGUARD_SOURCE_DIR "\n")),
                     qPrintable(text));
            QVERIFY(log_lines(w.page_logs).contains(u"Start at login: on (" + _entry + u')'));
        }
        {
            MonitorWindow again(FeedTable{}); // the next start finds it ticked
            QVERIFY(again.start_at_login_box->isChecked());
            again.start_at_login_box->click();
            QVERIFY(!again.start_at_login_box->isChecked());
            QVERIFY(!QFile::exists(_entry));
            QVERIFY(log_lines(again.page_logs).contains(QStringLiteral("Start at login: off")));
        }
        MonitorWindow third(FeedTable{});
        QVERIFY(!third.start_at_login_box->isChecked());
    }

    // An entry of the program's own from an earlier start (another folder)
    // is written again as this program runs now; one the user has put in
    // its place meanwhile is not.
    void rewriteFollowsTheProgram()
    {
        QVERIFY(write_autostart_entry(_entry, autostart_entry_text("/old/swellguard", "/old", {}))
                    .isEmpty());
        MonitorWindow w(FeedTable{});
        QVERIFY(w.start_at_login_box->isChecked());
        w._rewrite_autostart_entry();
        const QString text = QString::fromUtf8(read_file(_entry));
        QVERIFY2(
            text.contains(u"\nExec=" + QCoreApplication::applicationFilePath() + u" --hidden\n"),
            qPrintable(text));

        QFile::remove(_entry);
        QFile file(_entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(FOREIGN_ENTRY);
        file.close();
        w._rewrite_autostart_entry();
        QCOMPARE(read_file(_entry), FOREIGN_ENTRY);
    }

    void foreignEntryLeftAlone()
    {
        QVERIFY(QDir().mkpath(QFileInfo(_entry).absolutePath()));
        QFile file(_entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(FOREIGN_ENTRY);
        file.close();

        MonitorWindow w(FeedTable{});
        QVERIFY(!w.start_at_login_box->isChecked());
        w.start_at_login_box->click();
        QVERIFY(!w.start_at_login_box->isChecked());
        QCOMPARE(read_file(_entry), FOREIGN_ENTRY);
        const QStringList lines = log_lines(w.page_logs);
        QVERIFY2(lines.contains(u"Start at login not set: " + _entry +
                                u" is not Swellguard's own entry and is left as it is"),
                 qPrintable(lines.join(u'\n')));
    }

private:
    QTemporaryDir _config;
    QString _entry;
};

QTEST_MAIN(TestStartAtLogin)
#include "tst_start_at_login.moc"
