// SPDX-License-Identifier: MIT
// The user's autostart entry: where it goes, that the entry the program
// writes is a valid desktop entry whose Exec line gives back the program and
// its options exactly (paths with spaces, quotes, dollars, percent signs),
// which files count as the program's own, and that an entry of the user's
// own under the same name is never replaced or removed.
#include "desktop/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace swellguard;

namespace {

// The Exec value of the main group, with the desktop entry's string escapes
// undone.
QString exec_value(const QString &text)
{
    // The first line that starts with Exec= is taken without looking at group headers, so this is
    // the main group's value as long as that group comes first.
    for (const QString &line : text.split(u'\n')) {
        if (!line.startsWith(u"Exec="))
            continue;
        QString value;
        const QString raw = line.mid(5);
        // Escapes are undone in a single pass from left to right, each using up two characters.
        // Replacing one kind after another would go wrong: two backslashes followed by an s mean a
        // backslash and an s, not a backslash and a space. A lone backslash at the very end is
        // kept.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                value += next == u's'   ? QChar(u' ')
                         : next == u'n' ? QChar(u'\n')
                         : next == u't' ? QChar(u'\t')
                         : next == u'r' ? QChar(u'\r')
                                        : next;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    // Without an Exec line the result is empty, which exec_arguments() turns into an empty list,
    // so the comparison in the round trip fails.
    return {};
}

// The arguments an Exec value stands for, read as a desktop's launcher
// reads them: double quotes, backslash escapes inside them, %% for %.
QStringList exec_arguments(const QString &exec)
{
    QStringList args;
    QString current;
    // in_word is kept apart from current, so that an empty pair of quotes still counts as an
    // argument, though it adds no characters.
    bool in_word = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // This is the second layer of escaping, after the one exec_value() undoes. Inside
            // quotes, a\\\\b in the file leaves exec_value() as a\\b and comes out of here as a\b.
            if (c == u'\\' && i + 1 < exec.size())
                current += exec[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"') {
            // A quote does not start a new argument: quoted and unquoted pieces that touch are
            // joined into one word.
            quoted = in_word = true;
        } else if (c == u' ') {
            // Only a finished word is added, so leading spaces and runs of spaces make no empty
            // arguments.
            if (in_word)
                args << current;
            current.clear();
            in_word = false;
        } else {
            current += c;
            in_word = true;
        }
    }
    // The last argument has no space after it to end it, so it is added here.
    if (in_word)
        args << current;
    // Percent signs are undone last, on the split arguments: /opt/100%%/swellguard becomes
    // /opt/100%/swellguard.
    for (QString &arg : args)
        arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// Makes the missing parent folders and replaces what the file held. If the file cannot be opened,
// QVERIFY marks the running test as failed but returns from this helper only; the test itself goes
// on.
void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here.
// The callers compare with contents that are not empty, where a missing file still fails.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Carries the program's name and command but not the X-Swellguard-Autostart marker, so neither of
// the two may be enough to count as the program's own. It has one group and ends in a newline, so
// kinds() can append either a further key to the main group or a whole new group.
const QByteArray FOREIGN_ENTRY = "[Desktop Entry]\nType=Application\nName=Swellguard\n"
                                 "Exec=swellguard\nX-Comment=mine\n";

} // namespace

// The tests follow an entry through its life: autostart_entry_path() says where it goes,
// autostart_entry_text() makes its contents, autostart_entry_at() tells whose it is, and
// write_autostart_entry() and remove_autostart_entry() act on it. The two helpers above read the
// Exec line back on their own, without the program's code. Files are made in temporary folders
// only, so the tester's real autostart folder is left alone.
class TestAutostartEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void path_data()
    {
        QTest::addColumn<QString>("config_home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME set") << "/x/cfg"
                                             << "/x/cfg/autostart/org.tremvale.Swellguard.desktop";
        QTest::newRow("XDG_CONFIG_HOME with a trailing slash")
            << "/x/cfg/"
            << "/x/cfg/autostart/org.tremvale.Swellguard.desktop";
        QTest::newRow("XDG_CONFIG_HOME empty")
            << ""
            << "/home/u/.config/autostart/org.tremvale.Swellguard.desktop";
        QTest::newRow("XDG_CONFIG_HOME relative, so ignored")
            << "cfg"
            << "/home/u/.config/autostart/org.tremvale.Swellguard.desktop";
    }
    void path()
    {
        QFETCH(QString, config_home);
        QFETCH(QString, expected);
        // Starts out empty instead of from the system's environment, so the tester's own HOME and
        // XDG_CONFIG_HOME cannot change the result.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
        // An empty column value leaves the variable out of the environment altogether.
        if (!config_home.isEmpty())
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
        QCOMPARE(autostart_entry_path(env), expected);
    }

    void entry_round_trips_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("installed program") << "/usr/lib/swellguard/swellguard" << QStringList{};
        QTest::newRow("with the alarm options")
            << "/usr/lib/swellguard/swellguard" << QStringList{"--repeat-alarm", "--override-mute"};
        QTest::newRow("path with spaces") << "/home/a b/My Builds/swellguard" << QStringList{};
        // These characters are special inside a quoted Exec argument, and the backslash is special
        // to the desktop entry's strings too, so this path goes through both layers of escaping.
        QTest::newRow("path with quote, dollar, backquote and backslash")
            << "/opt/it's \"$HOME\" `x` a\\b/swellguard" << QStringList{"--repeat-alarm"};
        // A percent sign starts a field code in an Exec line, so a literal one has to be written
        // twice.
        QTest::newRow("path with a percent sign") << "/opt/100%/swellguard" << QStringList{};
        QTest::newRow("path with non-ASCII letters") << "/opt/Ōtautahi/swellguard" << QStringList{};
    }
    void entry_round_trips()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, extra);
        const QString text = autostart_entry_text(program, QStringLiteral("/tmp/work dir"), extra);
        // --hidden comes directly after the program in each entry, with or without extra options,
        // and the order of the extra ones is kept.
        const QStringList expected = QStringList{program, QStringLiteral("--hidden")} + extra;
        QCOMPARE(exec_arguments(exec_value(text)), expected);
        // The newlines on both sides make this match a whole line: the folder is written as it is,
        // without the quotes an Exec argument with a space needs.
        QVERIFY2(text.contains(QStringLiteral("\nPath=/tmp/work dir\n")), qPrintable(text));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("org.tremvale.Swellguard.desktop"));
        write_file(file, text.toUtf8());
        // Ties the writer to the recogniser: if the two stopped agreeing on the marker, the
        // program would take its own entry for the user's.
        QCOMPARE(autostart_entry_at(file), AutostartEntry::own);

        const QString validate =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The outside validator comes last, so a machine without it has already run the checks
        // above when the row is skipped.
        if (validate.isEmpty())
            QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(validate, {file});
        QVERIFY(p.waitForFinished(20000));
        const QString said = QString::fromUtf8(p.readAll());
        // Any output fails the row, even with exit code 0, so warnings count as well. The channels
        // are merged above so that both streams are seen.
        QVERIFY2(p.exitCode() == 0 && said.trimmed().isEmpty(), qPrintable(said + u'\n' + text));
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("expected");
        // "none" matches no branch in kinds(), so nothing is created at the path.
        QTest::newRow("no file") << "none" << int(AutostartEntry::absent);
        QTest::newRow("the program's own") << "own" << int(AutostartEntry::own);
        QTest::newRow("the user's own, same name") << "foreign" << int(AutostartEntry::foreign);
        QTest::newRow("marker outside the main group")
            << "marker-elsewhere" << int(AutostartEntry::foreign);
        QTest::newRow("marker false") << "marker-false" << int(AutostartEntry::foreign);
        QTest::newRow("a folder of that name") << "folder" << int(AutostartEntry::foreign);
        // The target holds a genuine entry of the program, yet the link is foreign: a link is
        // judged as a link and not by what it leads to.
        QTest::newRow("a link to an own entry") << "link" << int(AutostartEntry::foreign);
        // QFile::exists() follows links and returns false for this one, so that check alone would
        // take the place for free.
        QTest::newRow("a dangling link") << "dangling" << int(AutostartEntry::foreign);
        // Something is there but it has no marker, so it must not be mistaken for an absent entry.
        QTest::newRow("an empty file") << "empty" << int(AutostartEntry::foreign);
    }
    void kinds()
    {
        QFETCH(QString, what);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("org.tremvale.Swellguard.desktop"));
        const QByteArray own = autostart_entry_text("/p/swellguard", "/p", {}).toUtf8();
        if (what == u"own")
            write_file(file, own);
        else if (what == u"foreign")
            write_file(file, FOREIGN_ENTRY);
        else if (what == u"marker-elsewhere")
            write_file(file, FOREIGN_ENTRY + "[Desktop Action x]\nX-Swellguard-Autostart=true\n");
        else if (what == u"marker-false")
            write_file(file, FOREIGN_ENTRY + "X-Swellguard-Autostart=false\n");
        else if (what == u"folder")
            QVERIFY(QDir().mkpath(file));
        else if (what == u"link") {
            write_file(dir.filePath("elsewhere.desktop"), own);
            QVERIFY(QFile::link(dir.filePath("elsewhere.desktop"), file));
        } else if (what == u"dangling")
            QVERIFY(QFile::link(dir.filePath("gone.desktop"), file));
        else if (what == u"empty")
            write_file(file, {});
        QCOMPARE(int(autostart_entry_at(file)), expected);
    }

    // Written, written again, removed; and a foreign entry in its place is
    // neither replaced nor removed.
    void writes_and_removes_only_its_own()
    {
        QTemporaryDir dir;
        const QString file =
            dir.filePath(QStringLiteral("cfg/autostart/org.tremvale.Swellguard.desktop"));
        const QString first = autostart_entry_text("/p/swellguard", "/p", {});
        const QString second = autostart_entry_text("/p/swellguard", "/p", {"--repeat-alarm"});
        QCOMPARE(write_autostart_entry(file, first), QString()); // folders made on the way
        QCOMPARE(read_file(file), first.toUtf8());
        // An own entry may be replaced. The exact comparison that follows shows that nothing of
        // the first text remains.
        QCOMPARE(write_autostart_entry(file, second), QString());
        QCOMPARE(read_file(file), second.toUtf8());
        QCOMPARE(remove_autostart_entry(file), QString());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(remove_autostart_entry(file), QString()); // nothing there: nothing to do

        write_file(file, FOREIGN_ENTRY);
        // Refusal is reported as a message, the same way as any write error; an empty string means
        // success. The file is then read again to show that not a byte has changed.
        const QString refused = write_autostart_entry(file, first);
        QVERIFY2(refused.contains(QStringLiteral("not Swellguard's own entry")),
                 qPrintable(refused));
        QCOMPARE(read_file(file), FOREIGN_ENTRY);
        // Unlike writing, removing a foreign entry is not an error: the result is empty and the
        // file stays, as the next line checks.
        QCOMPARE(remove_autostart_entry(file), QString());
        QCOMPARE(read_file(file), FOREIGN_ENTRY);
    }

    // A plain file takes the place of the parent folder, so making the folder fails whatever
    // rights the tester has; a read-only folder would not stop root.
    void write_failure_is_told()
    {
        QTemporaryDir dir;
        // A file where the autostart folder should be.
        write_file(dir.filePath(QStringLiteral("autostart")), "not a folder");
        const QString file =
            dir.filePath(QStringLiteral("autostart/org.tremvale.Swellguard.desktop"));
        const QString error = write_autostart_entry(file, autostart_entry_text("/p/s", "/p", {}));
        // Only the presence of a message is checked, as its wording may depend on the system.
        QVERIFY2(!error.isEmpty(), "a write that cannot happen reported success");
        QVERIFY(!QFileInfo(file).exists());
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostart_entry.moc"
