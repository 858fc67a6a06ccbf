// SPDX-License-Identifier: MIT
#pragma once
// Small helpers for the window tests.
#include "feeds/bulletin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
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

// Runs `action` once on the topmost alert box as soon as `depth` boxes are
// open, trying every 10 ms, from whichever event loop runs (a box's own).
// A box that has not come within `limit_ms` is a failure, and every box then
// on screen is closed, so a test waiting in one goes on to report it rather
// than hang until the test runner's watchdog.
class AlertBoxWatch : public QObject {
public:
    AlertBoxWatch(int depth, std::function<void(QMessageBox *)> action, int limit_ms = 10000)
        : _depth(depth), _action(std::move(action)), _limit_ms(limit_ms)
    {
        connect(&_timer, &QTimer::timeout, this, &AlertBoxWatch::_try);
        _clock.start();
        _timer.start(10);
    }

    // Empty once the action has run; otherwise what went wrong.
    QString problem() const
    {
        if (_ran)
            return QString();
        return _failure.isEmpty() ? QStringLiteral("no alert box has appeared yet") : _failure;
    }

private:
    void _try()
    {
        auto *top = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (top && open_alert_boxes().size() >= _depth) {
            _timer.stop();
            _ran = true;
            _action(top);
            return;
        }
        if (_clock.elapsed() < _limit_ms)
            return;
        _timer.stop();
        _failure = QStringLiteral("%1 alert box(es) expected within %2 ms, %3 open")
                       .arg(_depth)
                       .arg(_limit_ms)
                       .arg(open_alert_boxes().size());
        for (QMessageBox *box : open_alert_boxes())
            box->done(QMessageBox::Cancel);
    }

    const qsizetype _depth;
    const std::function<void(QMessageBox *)> _action;
    const int _limit_ms;
    bool _ran = false;
    QString _failure;
    QElapsedTimer _clock;
    QTimer _timer;
};

} // namespace swellguard::test
