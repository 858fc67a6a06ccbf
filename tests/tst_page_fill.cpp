// SPDX-License-Identifier: MIT
// How a text page takes a bulletin whose lines are far longer than any real
// one: the line is shown in pieces, nothing of it is lost or changed, and
// lines of ordinary length are shown as they are.
#include "app/text_cut.h"
#include "dashboard/monitor_window.h"
#include "dashboard/page_fill.h"
#include "support/window_helpers.h"

#include <QListWidget>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace swellguard;
using swellguard::test::bulletin;
using swellguard::test::scrolled_to_end_caret_at_start;

namespace {

const QString GRIN = QString::fromUcs4(U"\U0001F600"); // a surrogate pair
const QString ACUTE = QString(QChar(0x0301));          // a combining mark
const QString ZWJ = QString(QChar(0x200D));
const QString NBSP = QString(QChar(QChar::Nbsp));

QString repeated(const QString &unit, qsizetype size)
{
    QString out;
    while (out.size() < size)
        out += unit;
    out.truncate(size);
    return out;
}

// Whether a line broken between `before` and `after` cuts what must stay
// together: a surrogate pair, a letter and its mark, a joined sequence.
bool cuts_cluster(const QString &before, const QString &after)
{
    const QChar first = after.front();
    return first.isLowSurrogate() || first.isMark() || first == ZWJ.front() ||
           before.back() == ZWJ.front();
}

// Why `shown` is not `text` as a page should show it, or empty: every line
// of `text` must be one or more lines of `shown` that join back to it,
// unchanged where it is at most `longest` long, and otherwise in pieces of
// at most `piece` that cut no character cluster.
QString shown_fault(const QString &text, const QString &shown, qsizetype longest, qsizetype piece)
{
    const QStringList lines = text.split(u'\n');
    const QStringList pieces = shown.split(u'\n');
    qsizetype next = 0;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        if (next >= pieces.size())
            return QStringLiteral("line %1 is missing").arg(n);
        if (line.size() <= longest) {
            if (pieces[next] != line)
                return QStringLiteral("line %1 of %2 characters is changed")
                    .arg(n)
                    .arg(line.size());
            ++next;
            continue;
        }
        QString joined;
        while (joined.size() < line.size() && next < pieces.size()) {
            if (pieces[next].isEmpty() || pieces[next].size() > piece)
                return QStringLiteral("line %1 has a piece of %2 characters")
                    .arg(n)
                    .arg(pieces[next].size());
            if (!joined.isEmpty() && cuts_cluster(joined, pieces[next]))
                return QStringLiteral("line %1 is cut at character %2").arg(n).arg(joined.size());
            joined += pieces[next++];
        }
        if (joined != line)
            return QStringLiteral("line %1 does not join back from its pieces").arg(n);
    }
    if (next != pieces.size())
        return QStringLiteral("%1 lines more than the text has").arg(pieces.size() - next);
    return {};
}

} // namespace

class TestPageFill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Where an over-long line is broken, on short limits that show every
    // rule: after white space, hard where there is none, never inside what
    // must stay together.
    void breaksOverLongLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("longest");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short lines as they are")
            << "one\ntwo words\n\nthree" << 10 << 4 << "one\ntwo words\n\nthree";
        QTest::newRow("a line exactly as long as the limit")
            << "abcdefghij\nk" << 10 << 4 << "abcdefghij\nk";
        QTest::newRow("one character over the limit")
            << "abcdefghijk" << 10 << 4 << "abcd\nefgh\nijk";
        QTest::newRow("words: after the last space of each piece")
            << "aaa bbb ccc ddd" << 10 << 6 << "aaa \nbbb \nccc \nddd";
        QTest::newRow("a space in a piece's first half is not used")
            << "a bcdefghijklm" << 10 << 6 << "a bcde\nfghijk\nlm";
        QTest::newRow("only the long line, between short ones")
            << "top\nabcdefghijkl\nbottom" << 10 << 4 << "top\nabcd\nefgh\nijkl\nbottom";
        QTest::newRow("a tab is white space") << "abc\tdefghijk" << 10 << 6 << "abc\t\ndefghi\njk";
        QTest::newRow("no-break spaces hold words together")
            << "ab" + NBSP + "cdefghijk" << 10 << 6 << "ab" + NBSP + "cde\nfghijk";
        QTest::newRow("a surrogate pair is not cut")
            << "abc" + GRIN + "defgh" << 5 << 4 << "abc\n" + GRIN + "de\nfgh";
        QTest::newRow("a combining mark stays with its letter")
            << "abce" + ACUTE + "fghij" << 5 << 4 << "abc\ne" + ACUTE + "fg\nhij";
        QTest::newRow("a joined sequence is not cut")
            << "abc" + ZWJ + "defgh" << 5 << 4 << "ab\nc" + ZWJ + "de\nfgh";
        QTest::newRow("carriage returns and paragraph separators end lines too")
            << "abcd\rabcd" + QString(QChar::ParagraphSeparator) + "abcd" << 5 << 4
            << "abcd\rabcd" + QString(QChar::ParagraphSeparator) + "abcd";
    }
    void breaksOverLongLines()
    {
        QFETCH(QString, text);
        QFETCH(int, longest);
        QFETCH(int, piece);
        QFETCH(QString, shown);
        QCOMPARE(shown_text(text, longest, piece), shown);
    }

    // Long texts of every kind, at the limits the pages use: nothing of the
    // text is lost or changed, only over-long lines are broken.
    void keepsEveryCharacter_data()
    {
        QTest::addColumn<QString>("text");
        const QString words = QStringLiteral("Tsunami waves may arrive along coasts near here. ");
        QTest::newRow("one paragraph of words") << repeated(words, 1'000'000);
        QTest::newRow("one paragraph without a space")
            << repeated(QStringLiteral("TsunamiWavesMayArrive"), 1'000'000);
        QTest::newRow("pairs and marks everywhere")
            << repeated(QStringLiteral("ab") + GRIN + "e" + ACUTE + ZWJ + "xy", 300'000);
        QTest::newRow("a real bulletin's lines") << repeated(words + u'\n', 300'000);
        QString mixed;
        QRandomGenerator random(7);
        for (int n = 0; n < 400; ++n) {
            const qsizetype length = random.bounded(3 * LONGEST_SHOWN_LINE);
            mixed += repeated(n % 2 ? words : QStringLiteral("Solid") + GRIN, length) + u'\n';
        }
        QTest::newRow("lines of every length") << mixed;
    }
    void keepsEveryCharacter()
    {
        QFETCH(QString, text);
        const QString shown = shown_text(text);
        const QString fault = shown_fault(text, shown, LONGEST_SHOWN_LINE, SHOWN_PIECE_CHARS);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A bulletin with an endless line reaches its page, on screen, in full:
    // the page ends holding every character of it, the long line in
    // pieces, scrolled to its end with its caret at the start; the same text arriving again during
    // the fill (the other feed's result refreshes the page) is not added twice.
    void pageHoldsEndlessLine_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("full");
        QTest::addColumn<bool>("again_during_fill");
        const QString head = QStringLiteral("TITLE: Tsunami Statement\nUPDATED: U1\n\n");
        const QString solid = head + repeated(QStringLiteral("TsunamiWaves"), 600'000) +
                              QStringLiteral("\nEND OF MESSAGE");
        const QString words = head + repeated(QStringLiteral("may arrive soon "), 600'000);
        QTest::newRow("PTWC page, no space") << int(MonitorWindow::ROW_PTWC) << solid << false;
        QTest::newRow("PTWC page, words") << int(MonitorWindow::ROW_PTWC) << words << false;
        QTest::newRow("Live Feed, words") << int(MonitorWindow::ROW_LIVE_FEED) << words << false;
        QTest::newRow("Live Feed, refreshed during the fill")
            << int(MonitorWindow::ROW_LIVE_FEED) << solid << true;
    }
    void pageHoldsEndlessLine()
    {
        QFETCH(int, row);
        QFETCH(QString, full);
        QFETCH(bool, again_during_fill);
        MonitorWindow w(FeedTable{});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sidebar->setCurrentRow(row);
        QTextEdit *page = row == MonitorWindow::ROW_PTWC ? w.page_ptwc : w.page_live;
        Bulletin big = bulletin(QStringLiteral("urn:a"), QStringLiteral("U1"));
        big.full = full;
        w.handle_feed_update(QStringLiteral("PTWC"), big);
        const QString text = row == MonitorWindow::ROW_PTWC ? full : w._build_live_feed();
        QVERIFY(page->toPlainText().size() < text.size()); // in steps
        if (again_during_fill) {
            QCoreApplication::processEvents();
            w.handle_feed_update(QStringLiteral("NTWC"),
                                 bulletin(QStringLiteral("urn:n"), QStringLiteral("U1")));
            w.handle_feed_update(QStringLiteral("PTWC"), big); // the next cycle, unchanged
        }
        const QString expected = row == MonitorWindow::ROW_PTWC ? full : w._build_live_feed();
        QTRY_VERIFY_WITH_TIMEOUT(page->document()->characterCount() - 1 >= expected.size(), 30000);
        QTest::qWait(50); // a second fill would have added to it by now
        const QString fault =
            shown_fault(expected, page->toPlainText(), LONGEST_SHOWN_LINE, SHOWN_PIECE_CHARS);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(page->verticalScrollBar()->maximum() > 0);
        QVERIFY(scrolled_to_end_caret_at_start(page));
        // What change tracking compares is the bulletin as received.
        QCOMPARE(w.latest.value(QStringLiteral("PTWC"))->full, full);
    }

    // A page off screen keeps what it showed last, except a long text whose
    // bulletin has been replaced since: that one is let go at once (the
    // page is empty), and the page shows the new bulletin when it is turned
    // to. The replacing bulletin comes while the Settings page is on screen,
    // as the same product unchanged, so no alert box opens.
    void hiddenPageLetsGoOfReplacedLongText_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("long_text");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("PTWC page, long text replaced")
            << int(MonitorWindow::ROW_PTWC) << true << true;
        QTest::newRow("Live Feed, long text replaced")
            << int(MonitorWindow::ROW_LIVE_FEED) << true << true;
        QTest::newRow("PTWC page, long text unchanged")
            << int(MonitorWindow::ROW_PTWC) << true << false;
        QTest::newRow("PTWC page, short text replaced")
            << int(MonitorWindow::ROW_PTWC) << false << true;
    }
    void hiddenPageLetsGoOfReplacedLongText()
    {
        QFETCH(int, row);
        QFETCH(bool, long_text);
        QFETCH(bool, replaced);
        MonitorWindow w(FeedTable{});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sidebar->setCurrentRow(row);
        QTextEdit *page = row == MonitorWindow::ROW_PTWC ? w.page_ptwc : w.page_live;
        Bulletin first = bulletin(QStringLiteral("urn:a"), QStringLiteral("U1"));
        if (long_text)
            first.full += u'\n' + repeated(QStringLiteral("may arrive soon "), 300'000);
        w.handle_feed_update(QStringLiteral("PTWC"), first);
        const QString first_text =
            row == MonitorWindow::ROW_PTWC ? first.full : w._build_live_feed();
        QTRY_VERIFY_WITH_TIMEOUT(page->document()->characterCount() - 1 >= first_text.size(),
                                 30000);
        const QString held = page->toPlainText();

        w.sidebar->setCurrentRow(MonitorWindow::ROW_SETTINGS);
        Bulletin next = first;
        if (replaced)
            next.full = first.full.left(40) + QStringLiteral("\nREGION: Pacific");
        w.handle_feed_update(QStringLiteral("PTWC"), next);
        QCOMPARE(page->toPlainText(), long_text && replaced ? QString() : held);

        w.sidebar->setCurrentRow(row);
        const QString now = row == MonitorWindow::ROW_PTWC ? next.full : w._build_live_feed();
        QTRY_VERIFY_WITH_TIMEOUT(page->document()->characterCount() - 1 >= now.size(), 30000);
        const QString fault =
            shown_fault(now, page->toPlainText(), LONGEST_SHOWN_LINE, SHOWN_PIECE_CHARS);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A long log line logged while the Logs page, shown before, is off
    // screen is given to the page in steps once it is turned to again, like
    // one logged before the page was ever shown: all of the log, in order.
    void logLongLineWhileShownPageHidden()
    {
        MonitorWindow w(FeedTable{});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LOGS);
        w.log(QStringLiteral("PTWC -> initial A"));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LIVE_FEED);
        const QString endless = repeated(QStringLiteral("Tsunami"), 600'000);
        w.log(QStringLiteral("PRODUCT: [PTWC] ") + endless);
        QTRY_VERIFY_WITH_TIMEOUT(!log_page_filling(w.page_logs), 30000);
        w.log(QStringLiteral("PTWC -> no change"));
        w.sidebar->setCurrentRow(MonitorWindow::ROW_LOGS);
        QVERIFY(log_page_filling(w.page_logs)); // given back in steps
        QTRY_VERIFY_WITH_TIMEOUT(!log_page_filling(w.page_logs), 30000);
        static const QRegularExpression stamp(
            QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )"),
            QRegularExpression::MultilineOption);
        QString shown = w.page_logs->toPlainText();
        shown.remove(stamp);
        const QString expected = QStringLiteral("PTWC -> initial A\nPRODUCT: [PTWC] ") + endless +
                                 QStringLiteral("\nPTWC -> no change");
        const QString fault = shown_fault(expected, shown, LONGEST_SHOWN_LINE, LOG_PIECE_CHARS);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(w.page_logs->textCursor().atEnd());
    }

    // A log line far longer than any real one, between two normal lines:
    // on the Logs page on screen, and on one never shown yet that is turned
    // to while the line is still being added. The three lines come in the
    // order logged, the long one in pieces of about a line that join back to
    // it, and the page ends scrolled to the last.
    void logHoldsEndlessLineInOrder_data()
    {
        QTest::addColumn<bool>("on_screen");
        QTest::newRow("Logs page on screen") << true;
        QTest::newRow("Logs page turned to while the line is added") << false;
    }
    void logHoldsEndlessLineInOrder()
    {
        QFETCH(bool, on_screen);
        MonitorWindow w(FeedTable{});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (on_screen)
            w.sidebar->setCurrentRow(MonitorWindow::ROW_LOGS);
        const QString endless = repeated(QStringLiteral("Tsunami") + GRIN + ACUTE, 600'000);
        w.log(QStringLiteral("PTWC -> initial A"));
        w.log(QStringLiteral("PRODUCT: [PTWC] ") + endless);
        w.log(QStringLiteral("PTWC -> no change"));
        QVERIFY(log_page_filling(w.page_logs)); // in steps
        if (!on_screen) {
            QCoreApplication::processEvents();
            w.sidebar->setCurrentRow(MonitorWindow::ROW_LOGS);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!log_page_filling(w.page_logs), 30000);
        static const QRegularExpression stamp(
            QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )"),
            QRegularExpression::MultilineOption);
        QString shown = w.page_logs->toPlainText();
        QCOMPARE(shown.count(stamp), 3);
        shown.remove(stamp);
        const QString expected = QStringLiteral("PTWC -> initial A\nPRODUCT: [PTWC] ") + endless +
                                 QStringLiteral("\nPTWC -> no change");
        const QString fault = shown_fault(expected, shown, LONGEST_SHOWN_LINE, LOG_PIECE_CHARS);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(w.page_logs->textCursor().atEnd());
    }

    // What a box, a notification or a health line shows of a feed text:
    // the text itself where it fits, otherwise its start with its length;
    // a run without white space broken where no line could hold it.
    void cutsWhatNoBoxHolds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("longest");
        QTest::addColumn<qsizetype>("run");
        QTest::newRow("a real title") << QStringLiteral("Tsunami Information Statement Number 1")
                                      << qsizetype(1000) << qsizetype(80);
        QTest::newRow("exactly as long as shown")
            << repeated(QStringLiteral("wave "), 1000) << qsizetype(1000) << qsizetype(80);
        QTest::newRow("words, far too long")
            << repeated(QStringLiteral("may arrive soon "), 2'000'000) << qsizetype(1000)
            << qsizetype(80);
        QTest::newRow("no space, far too long")
            << QString(2'000'000, u'x') << qsizetype(1000) << qsizetype(80);
        QTest::newRow("pairs cut at the limit and at every run")
            << repeated(QStringLiteral("a") + GRIN, 5001) << qsizetype(1000) << qsizetype(80);
    }
    void cutsWhatNoBoxHolds()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, longest);
        QFETCH(qsizetype, run);
        const QString cut = cut_text(text, longest);
        if (text.size() <= longest) {
            QCOMPARE(cut, text);
        } else {
            const QString note = QStringLiteral("\u2026 (%1 characters)").arg(text.size());
            QVERIFY2(cut.endsWith(note), qPrintable(cut.right(40)));
            const QString kept = cut.chopped(note.size());
            QVERIFY(kept.size() <= longest && kept.size() >= longest - 1);
            QVERIFY(text.startsWith(kept));
            QVERIFY(!kept.back().isHighSurrogate());
        }
        const QString broken = break_long_runs(cut, run);
        QString joined = broken;
        joined.remove(u'\n');
        QCOMPARE(joined, cut);
        for (const QString &line : broken.split(u'\n')) {
            QVERIFY(!line.isEmpty() && !line.front().isLowSurrogate());
            for (const QString &word : line.split(u' '))
                QVERIFY2(word.size() <= run, qPrintable(word));
        }
        if (!cut.contains(QString(run + 1, u'x')) && !cut.contains(repeated(u"a" + GRIN, run)))
            QCOMPARE(broken, cut); // nothing too long: as it is
    }
};

QTEST_MAIN(TestPageFill)
#include "tst_page_fill.moc"
