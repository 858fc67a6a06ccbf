// SPDX-License-Identifier: MIT
#include "keep_beside.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QStyle>

#include <algorithm>

namespace swellguard {

// Each move or resize of the anchor, seen through an event filter, runs place(), which computes
// the label's geometry from the anchor's unconverted coordinates, so both need the same parent.
KeepBeside::KeepBeside(QWidget *anchor, QLabel *label)
    : QObject(label), _anchor(anchor), _label(label)
{
    anchor->installEventFilter(this);
}

void KeepBeside::place()
{
    const QWidget *page = _label->parentWidget();
    const int left = _anchor->geometry().right() + 1 +
                     page->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    const int right = page->contentsRect().right() - page->layout()->contentsMargins().right();
    // Both edges are inclusive, hence the + 1: left 120 and right 299 give width 180. A page too
    // narrow gives 0, not a negative width.
    _label->setGeometry(left, _anchor->y(), std::max(0, right - left + 1), _anchor->height());
}

bool KeepBeside::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

} // namespace swellguard
