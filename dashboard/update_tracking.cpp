// SPDX-License-Identifier: MIT
// Change tracking: every poll result is classified against the last identity
// seen for its feed; new products and revisions raise the product alert.
#include "dashboard/desktop_notification.h"
#include "dashboard/monitor_window.h"
#include "dashboard/single_instance.h"
#include "dashboard/text_cut.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QWindow>

#include <algorithm>

namespace swellguard {

namespace {

void describe_alert_boxes_as_modal();

// The product alert's box: a window of its own, not a dialog of the
// dashboard's, shown wherever the dashboard is and centred on the screen.
class AlertBox final : public QMessageBox {
public:
    explicit AlertBox(QWidget *dashboard) : QMessageBox(dashboard), _dashboard(dashboard)
    {
        // NOTE: a window of its own counts for "the last window closed",
        // which a transient one does not: closing the box while the
        // dashboard is hidden in the tray must not end the program.
        setAttribute(Qt::WA_QuitOnClose, false);
        describe_alert_boxes_as_modal();
    }

protected:
    void showEvent(QShowEvent *event) override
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
        // only after this event.
        if (QWindow *window = windowHandle())
            window->setTransientParent(nullptr);
        _centre_on_screen();
    }

private:
    // Wide enough that a title bar with buttons at its sides (Qt's own on
    // Wayland: the icon on the left, three buttons on the right, the title
    // centred at 14 pixels) shows the whole title. The box sizes itself to
    // its layout whenever it is laid out; an invisible item across its
    // bottom row, where the button is, makes the layout that wide.
    void _fit_title()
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
    void _centre_on_screen()
    {
        QScreen *on = _dashboard && _dashboard->screen() ? _dashboard->screen() : screen();
        if (!on)
            return;
        // A window that is hidden may have forgotten its frame: the last one
        // seen stands in.
        static QMargins last_frame;
        if (_dashboard) {
            const QRect outer = _dashboard->frameGeometry();
            const QRect inner = _dashboard->geometry();
            const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
            if (!frame.isNull())
                last_frame = frame;
        }
        const QMargins frame = last_frame;
        const QRect free_area = on->availableGeometry();
        const QSize outer_size = size().grownBy(frame);
        QPoint top_left =
            free_area.center() - QPoint(outer_size.width() / 2, outer_size.height() / 2);
        top_left.setX(std::max(top_left.x(), free_area.left()));
        top_left.setY(std::max(top_left.y(), free_area.top()));
        // NOTE: the frame a window manager will add is not known before the
        // box is mapped, so the box's own area is placed inside it, as
        // the dashboard's frame suggests, rather than the frame.
        setGeometry(QRect(top_left + QPoint(frame.left(), frame.top()), size()));
    }

    QWidget *_dashboard;
    QSpacerItem *_title_strut = nullptr; // owned by the layout
};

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

void describe_alert_boxes_as_modal()
{
    QAccessible::installFactory(&accessible_alert_box);
}

// What a box (and its notification) says of a bulletin: its title and time
// stamp as they are, or as much of each as a box can show.
QString alert_text(const QString &key, const Bulletin &bulletin)
{
    const auto shown = [](const QString &text) {
        return break_long_runs(cut_text(text, LONGEST_ALERT_TEXT));
    };
    return u'[' + key + QStringLiteral("] ") + shown(bulletin.title) +
           QStringLiteral("\n\nUpdated: ") + shown(bulletin.updated);
}

} // namespace

void MonitorWindow::handle_feed_update(const QString &key, const MaybeBulletin &bulletin)
{
    if (_closing)
        return; // arrived after the window was closed
    if (!bulletin)
        return; // the poller has logged why; the pages keep the last good bulletin

    latest[key] = *bulletin;
    const std::optional<QString> old_id = last_ids.value(key);
    const std::optional<QString> old_updated = last_updated.value(key);

    if (!old_id) {
        last_ids[key] = bulletin->identifier;
        last_updated[key] = bulletin->updated;
        log(key + QStringLiteral(" -> initial ") + bulletin->identifier);
    } else if (bulletin->identifier != *old_id) {
        log(key + QStringLiteral(" -> NEW PRODUCT ") + *old_id + QStringLiteral(" -> ") +
            bulletin->identifier);
        last_ids[key] = bulletin->identifier;
        last_updated[key] = bulletin->updated;
        trigger_atom_alert(key, *bulletin);
    } else if (bulletin->updated != old_updated.value_or(QString())) {
        log(key + QStringLiteral(" -> REVISION ") + old_updated.value_or(QString()) +
            QStringLiteral(" -> ") + bulletin->updated);
        last_updated[key] = bulletin->updated;
        trigger_atom_alert(key, *bulletin);
    } else {
        log(key + QStringLiteral(" -> no change"));
    }
    _refresh_visible_tab();
}

void MonitorWindow::trigger_atom_alert(const QString &key, const Bulletin &bulletin)
{
    play_alert_sound();
    const QString product_line =
        QStringLiteral("PRODUCT: [") + key + QStringLiteral("] ") + bulletin.title;
    const QString title = QStringLiteral("TSUNAMI PRODUCT UPDATE");
    const QString text = alert_text(key, bulletin);
    // Also on the desktop's notification list, where it stays until it is
    // dismissed; posted first, as the box holds this call until it closes.
    if (!desktop_notifier) {
        desktop_notifier = new DesktopNotifier(DesktopNotifier::program_icon(), this);
        connect(desktop_notifier, &DesktopNotifier::activated, this,
                [this] { bring_forward(this, [this] { _tray_show(); }); });
    }
    desktop_notifier->post(title, text);
    if (_open_alert_boxes >= MAX_OPEN_ALERT_BOXES) {
        // Every open box keeps a nested event loop on the stack; past the
        // bound the product is recorded at once, and the newest box shows
        // it, counting the alerts it stands for.
        log(product_line);
        if (_newest_alert_box) {
            ++_alerts_in_newest_box;
            _newest_alert_box->setText(
                text + QStringLiteral("\n\nThis box stands for %1 alerts, the newest shown; "
                                      "every one is on the Logs page.")
                           .arg(_alerts_in_newest_box));
            _newest_alert_box->adjustSize();
            _newest_alert_box->raise();
            _newest_alert_box->activateWindow();
        }
        return;
    }

    AlertBox box(this);
    // NOTE: a top-level window of its own, kept above others, rather than a
    // dialog transient for the dashboard: window managers iconify transients
    // with their parent, and minimising the dashboard would take an open
    // alert off the screen with it. Still application-modal.
    box.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText); // titles come from the network
    box.setText(text);
    box.setIcon(QMessageBox::Warning);
    QMessageBox *const below = _newest_alert_box;
    const int alerts_below = _alerts_in_newest_box;
    _newest_alert_box = &box;
    _alerts_in_newest_box = 1;
    ++_open_alert_boxes;
    box.exec();
    --_open_alert_boxes;
    _newest_alert_box = below;
    _alerts_in_newest_box = alerts_below;
    log(product_line);
}

} // namespace swellguard
