// SPDX-License-Identifier: MIT
#include "alert_box.h"

#include "app/screen_fit.h"
#if defined(SWELLGUARD_MODAL_DIALOGS)
#include "desktop/modal_dialog.h"
#endif

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QWindow>

#include <algorithm>

namespace swellguard {

namespace {

// How often a box over the dashboard looks whether it is still on screen.
constexpr int PARENT_WATCH_MS = 1000;

// The box as assistive technology sees it: what Qt makes of a message box
// (an alert, named by its title, its text as its value), and modal while
// it holds the application, as it does on screen.
class AccessibleAlertBox final : public QAccessibleWidget {
public:
    explicit AccessibleAlertBox(QMessageBox *box)
        : QAccessibleWidget(box, QAccessible::AlertMessage)
    {}

    QString text(QAccessible::Text kind) const override
    {
        const auto *box = static_cast<const QMessageBox *>(widget());
        switch (kind) {
        case QAccessible::Name: {
            const QString name = QAccessibleWidget::text(kind);
            return name.isEmpty() ? box->text() : name;
        }
        case QAccessible::Value:
            return box->text();
        case QAccessible::Help:
            return box->informativeText();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal();
        return state;
    }
};

QAccessibleInterface *accessible_alert_box(const QString &, QObject *object)
{
    if (auto *box = dynamic_cast<AlertBox *>(object))
        return new AccessibleAlertBox(box);
    return nullptr;
}

} // namespace

AlertBox::AlertBox(QWidget *dashboard) : QMessageBox(dashboard), _dashboard(dashboard)
{
    // NOTE: a window of its own counts for "the last window closed",
    // which a transient one does not: closing the box while the
    // dashboard is hidden in the tray must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    QAccessible::installFactory(&accessible_alert_box);
    _parent_watch.setInterval(PARENT_WATCH_MS);
    connect(&_parent_watch, &QTimer::timeout, this, &AlertBox::_check_still_shown);
}

void AlertBox::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        _fit_title();
    // Sizes the box to its layout (and places it over the dashboard,
    // which the steps below undo).
    QMessageBox::showEvent(event);
    if (event->spontaneous())
        return;
    // NOTE: no transient parent. Window managers and compositors hide a
    // transient window with its parent (GNOME does, on Wayland too, for
    // an xdg_toplevel with a parent), so minimising the dashboard would
    // take the alert off the screen, and its alarm would sound with
    // nothing to see. The native window exists by now and is mapped
    // only after this event. (GNOME on Wayland: _placed_by_compositor.)
    QWindow *window = windowHandle();
    if (window && _placed_by_compositor(*window))
        return;
    if (window)
        window->setTransientParent(nullptr);
    _centre_on_screen();
}

// Where the program cannot place windows but the compositor places modal
// dialogs (GNOME on Wayland), the box is one: over the dashboard while the
// compositor shows the dashboard, as its transient, else on its own in the
// middle of the monitor. The compositor gives it the focus either way.
bool AlertBox::_placed_by_compositor(QWindow &window)
{
#if defined(SWELLGUARD_MODAL_DIALOGS)
    if (!show_as_modal_dialog(&window))
        return false;
    QWindow *dashboard = _dashboard ? _dashboard->windowHandle() : nullptr;
    // NOTE: on Wayland the program is not told of a minimise from the
    // shell's side; the compositor shows no frame of a minimised window.
    const bool over_dashboard = dashboard && _dashboard->isVisible() &&
                                !_dashboard->isMinimized() && compositor_shows(dashboard);
    window.setTransientParent(over_dashboard ? dashboard : nullptr);
    if (over_dashboard)
        _parent_watch.start();
    return true;
#else
    Q_UNUSED(window);
    return false;
#endif
}

// The compositor hides the box with the dashboard it is a dialog of: a
// minimise from the shell's side, which the program is not told of, would
// take the alert off the screen. The box is asked for a frame now and then;
// one the compositor does not show (Qt's Wayland plugin then takes it for
// not exposed) is mapped again on its own, centred and focused.
void AlertBox::_check_still_shown()
{
#if defined(SWELLGUARD_MODAL_DIALOGS)
    QWindow *window = windowHandle();
    if (!window || !window->transientParent()) {
        _parent_watch.stop();
        return;
    }
    update();
    QTimer::singleShot(SHOWN_PROBE_MS, this, [this] {
        QWindow *shown = windowHandle();
        if (!isVisible() || !shown || !shown->transientParent() || shown->isExposed())
            return;
        _parent_watch.stop();
        map_again_on_its_own(shown);
    });
#endif
}

// Wide enough that a title bar with buttons at its sides (Qt's own on
// Wayland: the icon on the left, three buttons on the right, the title
// centred at 14 pixels) shows the whole title. The box sizes itself to
// its layout whenever it is laid out; an invisible item across its
// bottom row, where the button is, makes the layout that wide.
void AlertBox::_fit_title()
{
    if (_title_strut)
        return;
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!grid)
        return;
    QFont title_font = font();
    title_font.setPixelSize(14);
    int wanted = QFontMetrics(title_font).horizontalAdvance(windowTitle()) + 200;
    if (const QScreen *on = screen())
        wanted = std::min(wanted, on->availableGeometry().width() * 3 / 4);
    _title_strut = new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->addItem(_title_strut, grid->rowCount() - 1, 0, 1, grid->columnCount());
}

// Centred on the screen the dashboard is on, wherever the dashboard is;
// the frame's size is taken from the dashboard's own. Where the program
// cannot place windows (Wayland) the compositor decides.
void AlertBox::_centre_on_screen()
{
    QScreen *on = _dashboard && _dashboard->screen() ? _dashboard->screen() : screen();
    if (!on)
        return;
    // A window that is hidden may have forgotten its frame: the last one
    // seen stands in.
    static QMargins last_frame;
    if (_dashboard) {
        const QMargins frame = frame_margins_of(*_dashboard);
        if (!frame.isNull())
            last_frame = frame;
    }
    const QMargins frame = last_frame;
    const QRect free_area = on->availableGeometry();
    const QSize outer_size = size().grownBy(frame);
    QPoint top_left = free_area.center() - QPoint(outer_size.width() / 2, outer_size.height() / 2);
    top_left.setX(std::max(top_left.x(), free_area.left()));
    top_left.setY(std::max(top_left.y(), free_area.top()));
    // NOTE: the frame a window manager will add is not known before the
    // box is mapped, so the box's own area is placed inside it, as
    // the dashboard's frame suggests, rather than the frame.
    setGeometry(QRect(top_left + QPoint(frame.left(), frame.top()), size()));
}

} // namespace swellguard
