// SPDX-License-Identifier: MIT
#pragma once
// The product alert's box: a window of its own, not a dialog of the
// dashboard's, shown wherever the dashboard is and centred on the screen,
// and an alert to assistive technology, modal while it holds the
// application. Where the compositor places dialogs itself (GNOME on
// Wayland), it is its modal dialog instead: of the dashboard, over it,
// while the dashboard is on screen, else of none, centred.
#include <QMessageBox>
#include <QTimer>

class QShowEvent;
class QSpacerItem;
class QWindow;

namespace swellguard {

class AlertBox final : public QMessageBox {
public:
    explicit AlertBox(QWidget *dashboard);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _fit_title();
    bool _placed_by_compositor(QWindow &window);
    void _check_still_shown();
    void _centre_on_screen();

    QWidget *_dashboard;
    QSpacerItem *_title_strut = nullptr; // owned by the layout
    QTimer _parent_watch;                // while the compositor places the box over the dashboard
};

} // namespace swellguard
