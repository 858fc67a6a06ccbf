// SPDX-License-Identifier: MIT
// swellguard-render's contract: output, JSON, exit statuses.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// Starts the built command-line tool as a child process for each case and judges it by exit
// status, standard output and standard error. Every case goes through one blocking helper, which
// feeds standard input, waits with a time limit and returns the three results as a value, so cases
// share no state. Input comes from fixture files, from a feed built in memory or from short
// literals in a data table. Successful runs must leave standard error empty or yield parseable
// JSON, while refused runs must leave standard output empty.
class TestRenderTool : public QObject {
    Q_OBJECT

    // Statuses of a run that did not end by itself, or ended by a signal.
    static constexpr int HUNG = -2;
    // Both markers are negative, so neither can match the 0, 1 or 2 a case expects.
    static constexpr int CRASHED = -1;
    struct Run {
        int status = CRASHED;
        QByteArray out;
        QByteArray err;
    };
    // Blocks until the child ends or 30 s pass. An empty input still gives the tool a standard
    // input that ends at once.
    static Run render(const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        p.start(QStringLiteral(SWELLGUARD_RENDER_TOOL), args);
        // Without the tool no case means anything, so this aborts the whole test program instead
        // of failing one case.
        if (!p.waitForStarted())
            qFatal("swellguard-render did not start");
        p.write(input);
        // Sends end of file once the buffered input is written; a tool reading to the end of
        // standard input would otherwise wait until the time limit.
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) {
            // A hung tool is a failure whatever exit code it might have had.
            qWarning("swellguard-render %s did not finish within 30 s",
                     qPrintable(args.join(u' ')));
            // kill() only requests the end, so the second wait lets the process finish before its
            // remaining output is read.
            p.kill();
            p.waitForFinished();
            // The added text makes err non-empty even for a silent tool, so a case that compares
            // err before status still reports the timeout.
            return {HUNG, p.readAllStandardOutput(),
                    "swellguard-render did not finish within 30 s\n" + p.readAllStandardError()};
        }
        // exitCode() is meaningful only after a normal exit, hence the check first.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : CRASHED,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }
    static QString fixture(const char *name)
    {
        return QStringLiteral(SWELLGUARD_FIXTURES_DIR "/render/") + QLatin1String(name);
    }

private Q_SLOTS:
    void printsRendering()
    {
        const Run run = render({fixture("worked-example.xml")});
        QCOMPARE(run.status, 0);
        QFile expected(fixture("worked-example.expected"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(run.out, expected.readAll());
        QCOMPARE(run.err, QByteArray());
    }

    void printsJsonFromStandardInput()
    {
        QFile xml(fixture("worked-example.xml"));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const Run run = render({QStringLiteral("--json")}, xml.readAll());
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.endsWith('\n'));
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(run.out, &error).object();
        // Checked before the fields, since a failed parse gives an empty object whose values would
        // all read as empty strings.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(u"identifier").toString(),
                 QStringLiteral("urn:example:bulletin:0001"));
        QCOMPARE(object.value(u"title").toString(),
                 QStringLiteral("Tsunami Information Statement Number 1"));
        QCOMPARE(object.value(u"updated").toString(), QStringLiteral("2024-01-01T00:00:00Z"));
        QVERIFY(object.value(u"full").toString().endsWith(u"  Bulletin: bulletin-1.txt"));
    }

    // The document's own text is never too long, whatever its size: a feed
    // of 20,000 entries, several MB without an entity, renders with every
    // entry. Entity references stay bounded: a document whose entities add
    // more than the cap still fails, saying so.
    void rendersLargeFeedBoundsEntities()
    {
        constexpr int ENTRIES = 20000;
        QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<feed xmlns=\"http://www.w3.org/2005/Atom\"><id>urn:large</id>"
                          "<title>Large</title><updated>2026-01-01T00:00:00Z</updated>\n";
        for (int i = 0; i < ENTRIES; ++i) {
            const QByteArray n = QByteArray::number(i);
            feed += "<entry><title>Region " + n + "</title><updated>U" + n +
                    "</updated><summary type=\"xhtml\"><div "
                    "xmlns=\"http://www.w3.org/1999/xhtml\"><p>Entry " +
                    n +
                    ": no tsunami threat from this earthquake; information only.</p>"
                    "<p>Magnitude 7.0, depth 10 km.</p></div></summary></entry>\n";
        }
        feed += "</feed>\n";
        // Guards the test's own premise: about 260 bytes an entry times 20,000 is roughly 5 MB.
        QVERIFY(feed.size() > 4 * 1024 * 1024);
        const Run run = render({}, feed);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.split('\n');
        // Each entry's three lines, in order, and nothing lost between.
        qsizetype at = lines.indexOf("REGION: Region 0");
        // indexOf gives -1 when the line is absent; 0 is refused too, as the feed's own lines come
        // before the first entry.
        QVERIFY(at > 0);
        // Entries start five lines apart, so entry 3 is expected 15 lines after entry 0. A lost or
        // extra line shifts every later entry and fails the next comparison.
        for (int i = 0; i < ENTRIES; ++i, at += 5) {
            const QByteArray n = QByteArray::number(i);
            QVERIFY(at + 3 < lines.size());
            QCOMPARE(lines[at], "REGION: Region " + n);
            QCOMPARE(lines[at + 1], "ENTRY UPDATED: U" + n);
            // The two paragraphs' text is expected joined with nothing between them.
            QCOMPARE(lines[at + 3], "Entry " + n +
                                        ": no tsunami threat from this earthquake; information "
                                        "only.Magnitude 7.0, depth 10 km.");
        }

        // 400,000 characters of document, seven references: 2.8 million
        // characters of text, under the tenfold bound, past the cap.
        const QByteArray entities = "<!DOCTYPE feed [<!ENTITY e \"" + QByteArray(400000, 'x') +
                                    "\">]><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                                    "<id>urn:x</id><title>" +
                                    QByteArray("&e;").repeated(7) + "</title></feed>";
        // Five references would add 2,000,000 characters, still below the cap of 2,097,152; seven
        // are clearly past it.
        const Run refused = render({}, entities);
        QCOMPARE(refused.status, 2);
        QCOMPARE(refused.out, QByteArray());
        QVERIFY2(refused.err.startsWith("Entity references add more than 2097152 characters to the "
                                        "document's text."),
                 refused.err.constData());
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no identifier")
            << QStringList{QStringLiteral("--json")}
            << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"/>") << 1
            << QByteArray("no identifier\n");
        // The input is 10 characters long, so column 11 is the position just after its end.
        QTest::newRow("malformed") << QStringList{} << QByteArray("<feed><id>") << 2
                                   << QByteArray("no element found (line 1, column 11)");
        QTest::newRow("unreadable file")
            << QStringList{QStringLiteral("/nonexistent/feed.xml")} << QByteArray() << 2
            << QByteArray("/nonexistent/feed.xml");
    }
    // The message is matched as a fragment, so each row names only the part that matters.
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        const Run run = render(args, input);
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.contains(message), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestRenderTool)
#include "tst_render_tool.moc"
