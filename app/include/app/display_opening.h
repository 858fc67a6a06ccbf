// SPDX-License-Identifier: MIT
#pragma once
// DisplayOpening: Qt's messages while the application object opens the
// display, held back, and given to the handler they were meant for once it
// has opened it. Where it cannot, Qt ends the process with a core dump after
// several lines meant for whoever builds Qt; the user gets one line and
// status 1 instead. Made just before the QApplication, ended just after it.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace swellguard {

class DisplayOpening {
public:
    DisplayOpening();
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening &) = delete;
    DisplayOpening &operator=(const DisplayOpening &) = delete;

private:
    struct Held {
        QtMsgType type;
        QByteArray category, file, function;
        int line;
        QString text;
    };

    static void _hold(QtMsgType type, const QMessageLogContext &context, const QString &text);
    // The reason is what the platform plugin said when it failed (such as
    // "could not connect to display :5"), else the first line of Qt's own.
    [[noreturn]] void _give_up(const QString &fatal);

    static inline QMutex _mutex;
    static inline DisplayOpening *_self = nullptr;
    QtMessageHandler _previous = nullptr;
    std::vector<Held> _held;
};

} // namespace swellguard
