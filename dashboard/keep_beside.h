// SPDX-License-Identifier: MIT
#pragma once
// Keeps a label to the right of a widget, on its row, wherever the layout
// puts the widget, outside the layout itself; a child of the label.
#include <QObject>

class QLabel;
class QWidget;

namespace swellguard {

class KeepBeside : public QObject {
public:
    KeepBeside(QWidget *anchor, QLabel *label);
    // Puts the label beside the widget now (it follows by itself from then).
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_anchor;
    QLabel *_label;
};

} // namespace swellguard
