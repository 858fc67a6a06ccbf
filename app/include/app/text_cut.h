// SPDX-License-Identifier: MIT
#pragma once
// Feed text in widgets that show a few lines of it (the alert box, the
// desktop notification, the feeds' health lines): a text that is too long
// to show is cut, and a run of characters with no white space that no line
// could hold is broken, so that no such widget lays out more than it can
// show. The log and the bulletin pages keep the full text.
#include <QString>

namespace swellguard {

// The most of a feed text an alert box or a notification shows; a real
// title is a few dozen characters.
inline constexpr qsizetype LONGEST_ALERT_TEXT = 1000;
// The most of a failure's reason a health line shows.
inline constexpr qsizetype LONGEST_REASON = 500;
// The longest run without white space shown on one line.
inline constexpr qsizetype LONGEST_RUN = 80;

// `text` where it has at most `longest` characters. A longer one is cut to
// its first characters (never inside a surrogate pair), followed by
// "… (N characters)" with N the length of the whole text; the result has at
// most `longest` characters plus that note.
QString cut_text(const QString &text, qsizetype longest);

// `text` with a line feed inserted into every run of more than `longest`
// characters without white space, after each `longest` of them (moved back
// so that no surrogate pair is cut). Text without such a run is returned as
// it is.
QString break_long_runs(const QString &text, qsizetype longest = LONGEST_RUN);

} // namespace swellguard
