// SPDX-License-Identifier: MIT
#include "app/display_opening.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace swellguard {

// Takes over Qt's message handler while the object lives: _hold queues nonfatal messages, the
// destructor replays them in order, and a fatal one ends the process in _give_up. The handler is a
// static function that reaches the object through _self, so _self is set before installing it and
// only one instance may exist at a time.
DisplayOpening::DisplayOpening()
{
    _self = this;
    _previous = qInstallMessageHandler(&DisplayOpening::_hold);
}

DisplayOpening::~DisplayOpening()
{
    qInstallMessageHandler(_previous);
    const QMutexLocker lock(&_mutex);
    _self = nullptr;
    for (const Held &m : _held) {
        // Keeps a null context string null instead of turning it into an empty one.
        const auto text = [](const QByteArray &b) {
            return b.isNull() ? nullptr : b.constData();
        };
        const QMessageLogContext context(text(m.file), m.line, text(m.function), text(m.category));
        if (_previous)
            _previous(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(m.type, context, m.text)));
    }
}

void DisplayOpening::_hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QMutexLocker lock(&_mutex);
    // A thread already inside when the handler was restored may get the lock only after the
    // replay; its message is dropped.
    if (!_self)
        return;
    if (type == QtFatalMsg)
        _self->_give_up(text); // does not return
    // The context's strings are copied because its pointers may not outlive this call.
    _self->_held.push_back(
        {type, context.category, context.file, context.function, context.line, text});
}

void DisplayOpening::_give_up(const QString &fatal)
{
    QString reason;
    for (const Held &m : _held) {
        if (m.category != "qt.qpa.plugin" && !m.text.trimmed().isEmpty()) {
            reason = m.text.trimmed();
            break;
        }
    }
    // For "A\nB" this gives "A".
    if (reason.isEmpty())
        reason = fatal.section(u'\n', 0, 0).trimmed();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        reason += QCoreApplication::translate("DisplayOpening",
                                              " (DISPLAY and WAYLAND_DISPLAY are not set)");
    std::fputs(qPrintable(QCoreApplication::translate("DisplayOpening",
                                                      "swellguard: cannot open a display: %1\n")
                              .arg(reason)),
               stderr);
    // _Exit need not flush stdio buffers.
    std::fflush(nullptr);
    std::_Exit(1); // nothing runs yet that needs ending
}

} // namespace swellguard
