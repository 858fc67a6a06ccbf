// SPDX-License-Identifier: MIT
#pragma once
// Small helpers for the window tests.
#include "feeds/bulletin.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QTextEdit>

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

// The alert boxes on screen, oldest first.
inline QList<QMessageBox *> open_alert_boxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

} // namespace swellguard::test
