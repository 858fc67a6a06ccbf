// SPDX-License-Identifier: MIT
#pragma once
// How a text page takes a bulletin: as plain text, filled in steps from the
// event loop when it is long, with lines no real bulletin has broken into
// pieces, so that neither a long text nor one endless line can stall the
// window.
#include <QString>

#include <functional>

class QTextEdit;

namespace swellguard {

// A page shows a line longer than this in pieces, each on a line of its
// own. Real bulletins' lines are a few dozen characters, their paragraphs a
// few thousand at most.
inline constexpr qsizetype LONGEST_SHOWN_LINE = 10000;
// The longest piece. Qt lays a paragraph out in one go, in a time that grows
// faster than its length where it has no white space to wrap at.
inline constexpr qsizetype SHOWN_PIECE_CHARS = 2000;
// The longest piece of an over-long log line: about a line of the Logs
// page, where pieces need little wrapping, laid out faster than long ones.
inline constexpr qsizetype LOG_PIECE_CHARS = 400;

// A text of at most this many characters is laid out at once. A longer
// one is laid out in steps of at most FILL_STEP_CHARS, each ending at a line
// break where the step holds one; after the first, a turn of the event loop
// adds steps until FILL_TURN_MS have gone.
inline constexpr qsizetype FILL_AT_ONCE_CHARS = 32 * 1024;
inline constexpr qsizetype FILL_STEP_CHARS = 8 * 1024;
inline constexpr qint64 FILL_TURN_MS = 15;

// `text` as a page shows it: the same text where no line (ended by a line
// feed, a carriage return or a paragraph separator) is longer than
// `longest`. A longer line is broken by inserted line feeds into pieces of
// at most `piece` characters: after the last white space of the piece's
// second half, or where it has none at `piece`, moved back so that no
// surrogate pair, no combining mark and no joined sequence is cut. Nothing
// is removed: taking the inserted line feeds out gives back `text`.
QString shown_text(const QString &text, qsizetype longest = LONGEST_SHOWN_LINE,
                   qsizetype piece = SHOWN_PIECE_CHARS);

// Replaces the page's text by shown_text(text), as plain text, and scrolls
// it to its end, with its cursor (the caret) at the start. A long text's first step is laid out at
// once and the rest from the event loop, so alerts and the other feed go on in between; a newer
// text stops an older fill. A text equal to the page's, or to the one being filled in, is not laid
// out again (it is scrolled and its caret placed the same way). Once a page that held a long text
// is given a short one, freed memory is handed back to the system.
void show_text(QTextEdit *page, const QString &text);

// For a text page that is not on screen, with what it would be given now.
// Where it holds a text long enough to be filled in steps, and that text is
// no longer the one it would show, its document is emptied at once (and the
// memory handed back to the system), rather than kept until the page is
// shown again, when it is given its text anew. A page that holds a shorter
// text, or that is on screen, is left as it is; `text_now` is called only
// for a page that holds a long text.
void let_go_of_replaced_text(QTextEdit *page, const std::function<QString()> &text_now);

// Appends `line` to a log page as a paragraph of its own, as plain text,
// shown as shown_text(line, LONGEST_SHOWN_LINE, LOG_PIECE_CHARS) shows it, and moves the cursor to
// the end where the page is on screen. A line too long to lay out at once is added in steps from
// the event loop, and lines logged meanwhile follow it in order.
void append_log_line(QTextEdit *page, const QString &line);

// Called just before a log page comes on screen. Where it was given a long
// line while it was not on screen, its text is taken out and given back in
// steps, so that showing the page does not lay the line out at once.
void log_page_coming_on_screen(QTextEdit *page);

// Whether a log page is still being given a long line.
bool log_page_filling(const QTextEdit *page);

} // namespace swellguard
