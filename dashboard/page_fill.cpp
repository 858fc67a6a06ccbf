// SPDX-License-Identifier: MIT
// Filling a text page: long texts in steps, endless lines in pieces.
#include "dashboard/page_fill.h"

#include "app/memory_release.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace swellguard {

namespace {

// NOTE: a timer, not a posted call (as a 0 ms single shot is): posted calls
// that post the next one can run back to back before timers and painting.
constexpr int FILL_PAUSE_MS = 1;
// A turn of adding a long log line: longer than a page's, as the line's
// pieces are laid out faster than they are painted between turns.
constexpr qint64 LOG_TURN_MS = 40;

// What a page being filled in steps keeps between the turns: a child of the
// page, made the first time it is needed.
class PageFill : public QObject {
    Q_OBJECT // found among the page's children by its type

        public : explicit PageFill(QTextEdit *page)
        : QObject(page)
    {}

    static PageFill &of(QTextEdit *page)
    {
        PageFill *fill = find(page);
        return fill != nullptr ? *fill : *new PageFill(page);
    }
    static PageFill *find(const QTextEdit *page)
    {
        return page->findChild<PageFill *>(QString(), Qt::FindDirectChildrenOnly);
    }

    // A text page. Raised on each new text; a fill of an older one stops.
    int generation = 0;
    // The text the page is being filled with, while the fill runs.
    std::optional<QString> filling;
    // Set once the page is given a text that is filled in steps.
    bool held_large = false;
    // Whether the page holds (or is being filled with) a text filled in
    // steps, and that text's size and hash, as it was given.
    bool holds_long = false;
    qsizetype long_size = 0;
    size_t long_hash = 0;

    // A log page. What it is still to be given, from `pending_from` on,
    // while a long line is added in steps; later lines wait behind it.
    std::optional<QString> pending;
    qsizetype pending_from = 0;
    // Given a long line while it was not on screen (or never shown): laid
    // out at once when the page is shown, the line would stall the window.
    bool unlaid = false;
};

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

// One turn of adding `text`, from `from` on, at the end of the page: a step
// at least, and more until `turn_ms` have gone. Returns where the next turn
// is to start (the text's size once all of it is in).
qsizetype add_steps(QTextEdit *page, const QString &text, qsizetype from, qint64 turn_ms)
{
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
    } while (from < text.size() && turn.elapsed() < turn_ms);
    return from;
}

void fill_rest(QTextEdit *page, const QString &text, qsizetype from, int generation)
{
    PageFill &fill = PageFill::of(page);
    if (fill.generation != generation)
        return; // a newer text has replaced this one
    from = add_steps(page, text, from, FILL_TURN_MS);
    if (from < text.size()) {
        QTimer::singleShot(FILL_PAUSE_MS, page, [page, text, from, generation] {
            fill_rest(page, text, from, generation);
        });
        return;
    }
    fill.filling.reset();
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
    PageFill &fill = PageFill::of(page);
    if (!page_current(page))
        fill.unlaid = true; // turned away from meanwhile
    fill.pending_from = add_steps(page, *fill.pending, fill.pending_from, LOG_TURN_MS);
    if (fill.pending_from < fill.pending->size()) {
        QTimer::singleShot(FILL_PAUSE_MS, page, [page] { append_log_rest(page); });
        return;
    }
    fill.pending.reset();
    fill.pending_from = 0;
    if (page_current(page))
        page->moveCursor(QTextCursor::End);
    // The copies the steps worked from are gone.
    release_freed_memory_soon();
}

// Adds `text` to what the log page is still to be given, starting the steps
// where none run.
void append_log_later(QTextEdit *page, const QString &text)
{
    PageFill &fill = PageFill::of(page);
    if (fill.pending) {
        *fill.pending += text;
        return; // the turn that runs takes it
    }
    fill.pending = text;
    fill.pending_from = 0;
    QTimer::singleShot(FILL_PAUSE_MS, page, [page] { append_log_rest(page); });
}

} // namespace

void append_log_line(QTextEdit *page, const QString &line)
{
    const QString shown = shown_text(line, LONGEST_SHOWN_LINE, LOG_PIECE_CHARS);
    QTextDocument *document = page->document();
    const bool waiting = log_page_filling(page);
    if (waiting || shown.size() > FILL_AT_ONCE_CHARS) {
        // NOTE: a page that has never been shown has no width yet, and
        // Qt lays its document out only once it has one, all at once; one
        // that is not on screen lays out what it was given while hidden
        // when it is shown again, all at once too.
        if (document->pageSize().isNull() || !page_current(page))
            PageFill::of(page).unlaid = true;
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
    PageFill *fill = PageFill::find(page);
    if (fill == nullptr || !fill->unlaid)
        return;
    fill->unlaid = false;
    // Taken out and given back in steps once the page is shown, with
    // whatever was still waiting behind it.
    QString text = page->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    if (fill->pending)
        text += QStringView(*fill->pending).sliced(fill->pending_from);
    page->document()->clear();
    if (fill->pending) {
        fill->pending = text;
        fill->pending_from = 0;
        return; // the turn that runs goes on from the start
    }
    append_log_later(page, text);
}

bool log_page_filling(const QTextEdit *page)
{
    const PageFill *fill = PageFill::find(page);
    return fill != nullptr && fill->pending.has_value();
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
    PageFill &fill = PageFill::of(page);
    if (fill.filling && *fill.filling == shown)
        return; // being filled in already; the fill ends as a new text does
    const int generation = ++fill.generation;
    if (!fill.filling && page->document()->characterCount() - 1 == shown.size() &&
        page->toPlainText() == shown) {
        end_in_view_caret_at_start(page);
        return; // unchanged: nothing to lay out again
    }
    const bool held_large = fill.held_large;
    const qsizetype first =
        shown.size() <= FILL_AT_ONCE_CHARS ? shown.size() : fill_step_end(shown, 0);
    page->setPlainText(shown.left(first));
    fill.holds_long = first < shown.size();
    if (fill.holds_long) {
        fill.long_size = text.size();
        fill.long_hash = qHash(text);
        fill.filling = shown;
        fill.held_large = true;
        QTimer::singleShot(FILL_PAUSE_MS, page, [page, shown, first, generation] {
            fill_rest(page, shown, first, generation);
        });
        return;
    }
    fill.filling.reset();
    end_in_view_caret_at_start(page);
    if (held_large) {
        // NOTE: the memory a very large text held goes back to the system
        // once the page holds the next, normal one, a moment later: by then
        // a superseded fill's copy and the other feed's are gone too.
        fill.held_large = false;
        release_freed_memory_soon();
    }
}

void let_go_of_replaced_text(QTextEdit *page, const std::function<QString()> &text_now)
{
    PageFill *fill = PageFill::find(page);
    if (fill == nullptr || !fill->holds_long || page_current(page))
        return;
    const QString text = text_now();
    if (text.size() == fill->long_size && qHash(text) == fill->long_hash)
        return;         // still the page's text
    ++fill->generation; // a fill that runs stops
    fill->filling.reset();
    fill->holds_long = false;
    page->document()->clear();
    release_freed_memory_soon();
}

} // namespace swellguard

#include "page_fill.moc"
