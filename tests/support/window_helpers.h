// SPDX-License-Identifier: MIT
#pragma once
// Small helpers for the window tests.
#include "feeds/bulletin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace swellguard::test {

inline Bulletin bulletin(const QString &id, const QString &updated,
                         const QString &title = QStringLiteral("Tsunami Statement"))
{
    return Bulletin{id, title, updated,
                    QStringLiteral("TITLE: ") + title + u"\nUPDATED: " + updated};
}

// A text page as a new text leaves it: scrolled to its end (its last line
// in view, with at most the document's margin below it unseen), its caret
// at the start (where a screen reader begins).
inline bool scrolled_to_end_caret_at_start(const QTextEdit *page)
{
    const QScrollBar *bar = page->verticalScrollBar();
    return page->textCursor().position() == 0 &&
           bar->maximum() - bar->value() <= int(page->document()->documentMargin());
}

// The log page's lines without their "[YYYY-MM-DD HH:MM:SS] " stamps.
inline QStringList log_lines(const QTextEdit *page)
{
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )"));
    QStringList lines;
    const QString text = page->toPlainText();
    if (text.isEmpty())
        return lines;
    for (QString line : text.split(u'\n')) {
        if (!stamp.match(line).hasMatch())
            qFatal("log line without time stamp: %s", qPrintable(line));
        lines << line.remove(stamp);
    }
    return lines;
}

// The log lines that change tracking writes: the log page's lines without
// the sound's ("Audio error: ..." and where alarms play, on a machine with
// no sound server).
inline QStringList tracking_lines(const QTextEdit *page)
{
    QStringList lines = log_lines(page);
    lines.removeIf([](const QString &l) {
        return l.startsWith(u"Audio error: ") ||
               l.startsWith(u"Alarms play through the media player: ");
    });
    return lines;
}

// The alert boxes on screen, in no particular order.
inline QList<QMessageBox *> open_alert_boxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

// Shows `window`, waits until it is on screen, sets `state` (minimised, and
// maximised too where the test says so) and waits until the window has
// hidden itself into the tray. False, with a warning naming the step that
// did not come within 5 s, otherwise.
inline bool show_then_hide_to_tray(QWidget &window, Qt::WindowStates state = Qt::WindowMinimized)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        qWarning("the window was not on screen within 5 s");
        return false;
    }
    window.setWindowState(state);
    if (!QTest::qWaitFor([&] { return !window.isVisible(); }, 5000)) {
        qWarning("the minimised window was still visible after 5 s");
        return false;
    }
    return true;
}

// What AlertBoxWatch's second constructor takes: act on every alert box.
struct EveryAlertBox {};
inline constexpr EveryAlertBox every_alert_box{};

// Runs `action` on the topmost alert box, trying every 10 ms from whichever
// event loop runs (a box's own):
// - once, as soon as `depth` boxes are open; a box that has not come within
//   `limit_ms` is a failure;
// - with `every_alert_box`, on each box as it comes to the top, for as long
//   as the watch lives (the action closes it); a box still open `limit_ms`
//   after the watch first saw it is a failure.
// On a failure every box then on screen is closed, so a test waiting in one
// goes on to report it rather than hang until the test runner's watchdog.
class AlertBoxWatch : public QObject {
public:
    AlertBoxWatch(int depth, std::function<void(QMessageBox *)> action, int limit_ms = 10000)
        : _depth(depth), _action(std::move(action)), _limit_ms(limit_ms), _every(false)
    {
        connect(&_timer, &QTimer::timeout, this, &AlertBoxWatch::_try_once);
        _clock.start();
        _timer.start(10);
    }
    AlertBoxWatch(EveryAlertBox, std::function<void(QMessageBox *)> action, int limit_ms = 10000)
        : _depth(1), _action(std::move(action)), _limit_ms(limit_ms), _every(true)
    {
        connect(&_timer, &QTimer::timeout, this, &AlertBoxWatch::_try_every);
        _timer.start(10);
    }

    // Once: empty once the action has run; with every_alert_box: empty
    // unless a box stayed open. Otherwise what went wrong.
    QString problem() const
    {
        if (!_failure.isEmpty())
            return _failure;
        if (_ran || _every)
            return QString();
        return QStringLiteral("no alert box has appeared yet");
    }

private:
    void _try_once()
    {
        auto *top = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (top && open_alert_boxes().size() >= _depth) {
            _timer.stop();
            _ran = true;
            _action(top);
            return;
        }
        if (_clock.elapsed() >= _limit_ms)
            _fail(QStringLiteral("%1 alert box(es) expected within %2 ms, %3 open")
                      .arg(_depth)
                      .arg(_limit_ms)
                      .arg(open_alert_boxes().size()));
    }

    void _try_every()
    {
        if (open_alert_boxes().isEmpty()) {
            _clock.invalidate();
            return;
        }
        auto *top = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (top && top->isVisible() && top != _current) {
            _current = top;
            _clock.start();
            _action(top);
            return;
        }
        if (!_clock.isValid())
            _clock.start();
        else if (_clock.elapsed() >= _limit_ms)
            _fail(QStringLiteral("an alert box stayed open for %1 ms: %2 open")
                      .arg(_limit_ms)
                      .arg(open_alert_boxes().size()));
    }

    void _fail(const QString &failure)
    {
        _timer.stop();
        _failure = failure;
        for (QMessageBox *box : open_alert_boxes())
            box->done(QMessageBox::Cancel);
    }

    const qsizetype _depth;
    const std::function<void(QMessageBox *)> _action;
    const int _limit_ms;
    const bool _every;
    bool _ran = false;
    QString _failure;
    QPointer<QMessageBox> _current; // with every_alert_box: the box last acted on
    QElapsedTimer _clock;
    QTimer _timer;
};

} // namespace swellguard::test
