// SPDX-License-Identifier: MIT
// swellguard-render's contract: output, JSON, exit statuses.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

class TestRenderTool : public QObject {
    Q_OBJECT

    // Statuses of a run that did not end by itself, or ended by a signal.
    static constexpr int HUNG = -2;
    static constexpr int CRASHED = -1;
    struct Run {
        int status = CRASHED;
        QByteArray out;
        QByteArray err;
    };
    static Run render(const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        p.start(QStringLiteral(SWELLGUARD_RENDER_TOOL), args);
        if (!p.waitForStarted())
            qFatal("swellguard-render did not start");
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) {
            // A hung tool is a failure whatever exit code it might have had.
            qWarning("swellguard-render %s did not finish within 30 s",
                     qPrintable(args.join(u' ')));
            p.kill();
            p.waitForFinished();
            return {HUNG, p.readAllStandardOutput(),
                    "swellguard-render did not finish within 30 s\n" + p.readAllStandardError()};
        }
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
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(u"identifier").toString(),
                 QStringLiteral("urn:example:bulletin:0001"));
        QCOMPARE(object.value(u"title").toString(),
                 QStringLiteral("Tsunami Information Statement Number 1"));
        QCOMPARE(object.value(u"updated").toString(), QStringLiteral("2024-01-01T00:00:00Z"));
        QVERIFY(object.value(u"full").toString().endsWith(u"  Bulletin: bulletin-1.txt"));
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
        QTest::newRow("malformed") << QStringList{} << QByteArray("<feed><id>") << 2
                                   << QByteArray("no element found (line 1, column 11)");
        QTest::newRow("unreadable file")
            << QStringList{QStringLiteral("/nonexistent/feed.xml")} << QByteArray() << 2
            << QByteArray("/nonexistent/feed.xml");
    }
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
