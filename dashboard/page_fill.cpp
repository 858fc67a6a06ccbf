// SPDX-License-Identifier: MIT
// Filling a text page: long texts in steps, endless lines in pieces.
#include "dashboard/page_fill.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVariant>

#include <malloc.h>

#include <algorithm>

namespace swellguard {

namespace {

// Raised on each new text of a page; a fill of an older one stops.
const char *const FILL_GENERATION = "swellguard_fill_generation";
// The text a page is being filled with, while the fill runs.
const char *const FILL_TEXT = "swellguard_fill_text";
// Set on a page once it is given a text that is filled in steps.
const char *const HELD_LARGE_TEXT = "swellguard_held_large_text";
// NOTE: a timer, not a posted call (as a 0 ms single shot is): posted calls
// that post the next one can run back to back before timers and painting.
constexpr int FILL_PAUSE_MS = 1;
// What a log page is still to be given, from its offset on, while a long
// line is added in steps; later lines wait behind it.
const char *const LOG_PENDING = "swellguard_log_pending";
const char *const LOG_PENDING_FROM = "swellguard_log_pending_from";
// Set on a log page given a long line while it was not on screen: laid out
// at once when the page is shown, the line would stall the window.
const char *const LOG_UNLAID = "swellguard_log_unlaid";
constexpr int TRIM_DELAY_MS = 200;
// A turn of adding a long log line: longer than a page's, as the line's
// pieces are laid out faster than they are painted between turns.
constexpr qint64 LOG_TURN_MS = 40;

// A page given a new text: scrolled to its end, as the newest lines of a
// bulletin are what a glance looks for, with its caret at the start, where
// a screen reader begins to read (the product's title), and nothing scrolled
// by moving it there.
void end_in_view_caret_at_start(QTextEdit *page)
{
    page->moveCursor(QTextCursor::End);
    QScrollBar *vertical = page->verticalScrollBar();
    QScrollBar *horizontal = page->horizontalScrollBar();
    const int down = vertical->value();
    const int across = horizontal->value();
    QTextCursor start(page->document());
    page->setTextCursor(start);
    vertical->setValue(down);
    horizontal->setValue(across);
}

// What a page's document takes for the end of a paragraph.
bool ends_line(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// White space a line may be broken after (not the no-break spaces).
bool breaks_after(QChar c)
{
    return c.isSpace() && c != QChar::Nbsp && c != QChar(0x2007) && c != QChar(0x202F);
}

// Whether a piece may not begin at `at`: inside a surrogate pair, before a
// combining mark or a joiner, or after a joiner.
bool holds_on(const QString &text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isLowSurrogate() || c == QChar(0x200D) || text.at(at - 1) == QChar(0x200D))
        return true;
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::isMark(QChar::surrogateToUcs4(c, text.at(at + 1)));
    return c.isMark();
}

// The end of the piece of an over-long line that starts at `from`.
qsizetype piece_end(const QString &text, qsizetype from, qsizetype piece)
{
    const qsizetype hard = from + piece;
    const qsizetype half = from + std::max<qsizetype>(piece / 2, 1);
    for (qsizetype i = hard - 1; i >= half; --i) {
        if (breaks_after(text.at(i)))
            return i + 1;
    }
    qsizetype cut = hard;
    while (cut > half && holds_on(text, cut))
        --cut;
    return cut > half || !holds_on(text, cut) ? cut : hard;
}

// The end of the step that starts at `from`: the line break nearest below the
// step's size, so no line is laid out twice.
qsizetype fill_step_end(const QString &text, qsizetype from)
{
    const qsizetype limit = from + FILL_STEP_CHARS;
    if (limit >= text.size())
        return text.size();
    const qsizetype line_end = QStringView(text).sliced(from, limit - from).lastIndexOf(u'\n');
    return line_end > 0 ? from + line_end : limit;
}

void fill_rest(QTextEdit *page, const QString &text, qsizetype from, int generation)
{
    if (page->property(FILL_GENERATION).toInt() != generation)
        return; // a newer text has replaced this one
    // NOTE: every insertion is laid out at once (no edit block, which would
    // lay the whole turn out at its end), so the clock sees what each costs.
    QElapsedTimer turn;
    turn.start();
    QTextDocument *document = page->document();
    QTextCursor cursor(document);
    cursor.setPosition(document->characterCount() - 1);
    do {
        const qsizetype to = fill_step_end(text, from);
        cursor.insertText(text.mid(from, to - from));
        from = to;
    } while (from < text.size() && turn.elapsed() < FILL_TURN_MS);
    if (from < text.size()) {
        QTimer::singleShot(FILL_PAUSE_MS, page, [page, text, from, generation] {
            fill_rest(page, text, from, generation);
        });
        return;
    }
    page->setProperty(FILL_TEXT, QVariant());
    end_in_view_caret_at_start(page);
}

// Whether `page` is the page its window shows (when the window is shown).
bool page_current(const QTextEdit *page)
{
    return page->isVisibleTo(page->window());
}

// One turn of adding a log page's pending text, and the next turn where
// some is left.
void append_log_rest(QTextEdit *page)
{
    const QString pending = page->property(LOG_PENDING).toString();
    qsizetype from = qsizetype(page->property(LOG_PENDING_FROM).toLongLong());
    QElapsedTimer turn;
    turn.start();
    QTextDocument *document = page->document();
    QTextCursor cursor(document);
    cursor.setPosition(document->characterCount() - 1);
    while (from < pending.size()) {
        const qsizetype to = fill_step_end(pending, from);
        cursor.insertText(pending.mid(from, to - from));
        from = to;
        if (turn.elapsed() >= LOG_TURN_MS)
            break;
    }
    if (from < pending.size()) {
        page->setProperty(LOG_PENDING_FROM, qlonglong(from));
        QTimer::singleShot(FILL_PAUSE_MS, page, [page] { append_log_rest(page); });
        return;
    }
    page->setProperty(LOG_PENDING, QVariant());
    page->setProperty(LOG_PENDING_FROM, QVariant());
    if (page_current(page))
        page->moveCursor(QTextCursor::End);
    // The copies the steps worked from are gone: their memory goes back to
    // the system.
    QTimer::singleShot(TRIM_DELAY_MS, page, [] { malloc_trim(0); });
}

// Adds `text` to what the log page is still to be given, starting the steps
// where none run.
void append_log_later(QTextEdit *page, const QString &text)
{
    const QVariant pending = page->property(LOG_PENDING);
    if (pending.isValid()) {
        page->setProperty(LOG_PENDING, QString(pending.toString() + text));
        return; // the turn that runs takes it
    }
    page->setProperty(LOG_PENDING, text);
    page->setProperty(LOG_PENDING_FROM, qlonglong(0));
    QTimer::singleShot(FILL_PAUSE_MS, page, [page] { append_log_rest(page); });
}

} // namespace

void append_log_line(QTextEdit *page, const QString &line)
{
    const QString shown = shown_text(line, LONGEST_SHOWN_LINE, LOG_PIECE_CHARS);
    QTextDocument *document = page->document();
    const bool waiting = page->property(LOG_PENDING).isValid();
    if (waiting || shown.size() > FILL_AT_ONCE_CHARS) {
        // NOTE: a page that has never been shown has no width yet, and
        // Qt lays its document out only once it has one, all at once.
        if (document->pageSize().isNull())
            page->setProperty(LOG_UNLAID, true);
        append_log_later(page, waiting || !document->isEmpty() ? QString(u'\n' + shown) : shown);
        return;
    }
    // NOTE: a new paragraph as QTextEdit::append makes one, but always as
    // plain text: append() would take a line holding markup from a feed for
    // HTML. Inside an edit block, and placed by position rather than moved,
    // the cursor lays nothing out: a cursor that moves lays out the line it
    // reaches, which would keep about 600 bytes per line of a log that is
    // never looked at. The page's own cursor, at the end, stays there.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(document->characterCount() - 1);
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(shown);
    cursor.endEditBlock();
    if (page_current(page))
        page->moveCursor(QTextCursor::End);
}

void log_page_coming_on_screen(QTextEdit *page)
{
    if (!page->property(LOG_UNLAID).toBool() || !page->document()->pageSize().isNull())
        return;
    page->setProperty(LOG_UNLAID, false);
    // Taken out and given back in steps once the page is shown, with
    // whatever was still waiting behind it.
    QString text = page->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    const QVariant pending = page->property(LOG_PENDING);
    if (pending.isValid())
        text += QStringView(pending.toString())
                    .sliced(qsizetype(page->property(LOG_PENDING_FROM).toLongLong()));
    page->document()->clear();
    if (pending.isValid()) {
        page->setProperty(LOG_PENDING, text);
        page->setProperty(LOG_PENDING_FROM, qlonglong(0));
        return; // the turn that runs goes on from the start
    }
    append_log_later(page, text);
}

bool log_page_filling(const QTextEdit *page)
{
    return page->property(LOG_PENDING).isValid();
}

QString shown_text(const QString &text, qsizetype longest, qsizetype piece)
{
    piece = std::clamp<qsizetype>(piece, 2, std::max<qsizetype>(longest, 2));
    QString shown;
    qsizetype copied = 0; // text before this is in `shown` already
    qsizetype line_start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !ends_line(text.at(i)))
            continue;
        if (i - line_start > longest) {
            if (shown.isNull())
                shown.reserve(size + size / (piece / 2) + 1);
            shown.append(QStringView(text).sliced(copied, line_start - copied));
            qsizetype from = line_start;
            while (i - from > piece) {
                const qsizetype end = piece_end(text, from, piece);
                shown.append(QStringView(text).sliced(from, end - from));
                shown.append(u'\n');
                from = end;
            }
            copied = from;
        }
        line_start = i + 1;
    }
    if (shown.isNull())
        return text;
    shown.append(QStringView(text).sliced(copied));
    return shown;
}

// Bulletins are plain text whatever they hold: setText() would guess, and a
// feed title holding a tag would turn the page into rich text.
void show_text(QTextEdit *page, const QString &text)
{
    const QString shown = shown_text(text);
    const QVariant filling = page->property(FILL_TEXT);
    if (filling.isValid() && filling.toString() == shown)
        return; // being filled in already; the fill ends as a new text does
    const int generation = page->property(FILL_GENERATION).toInt() + 1;
    page->setProperty(FILL_GENERATION, generation);
    if (!filling.isValid() && page->document()->characterCount() - 1 == shown.size() &&
        page->toPlainText() == shown) {
        end_in_view_caret_at_start(page);
        return; // unchanged: nothing to lay out again
    }
    const bool held_large = page->property(HELD_LARGE_TEXT).toBool();
    const qsizetype first =
        shown.size() <= FILL_AT_ONCE_CHARS ? shown.size() : fill_step_end(shown, 0);
    page->setPlainText(shown.left(first));
    if (first < shown.size()) {
        page->setProperty(FILL_TEXT, shown);
        page->setProperty(HELD_LARGE_TEXT, true);
        QTimer::singleShot(FILL_PAUSE_MS, page, [page, shown, first, generation] {
            fill_rest(page, shown, first, generation);
        });
        return;
    }
    page->setProperty(FILL_TEXT, QVariant());
    end_in_view_caret_at_start(page);
    if (held_large) {
        // NOTE: the memory a very large text held is handed back to the
        // system once the page holds the next, normal one, a moment later:
        // by then a superseded fill's copy and the other feed's are gone too.
        page->setProperty(HELD_LARGE_TEXT, false);
        QTimer::singleShot(TRIM_DELAY_MS, page, [] { malloc_trim(0); });
    }
}

} // namespace swellguard
