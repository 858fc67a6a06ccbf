// SPDX-License-Identifier: MIT
#pragma once
// The product alert's box: a window of its own, not a dialog of the
// dashboard's, shown wherever the dashboard is and centred on the screen,
// and an alert to assistive technology, modal while it holds the
// application.
#include <QMessageBox>

class QShowEvent;
class QSpacerItem;

namespace swellguard {

class AlertBox final : public QMessageBox {
public:
    explicit AlertBox(QWidget *dashboard);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _fit_title();
    void _centre_on_screen();

    QWidget *_dashboard;
    QSpacerItem *_title_strut = nullptr; // owned by the layout
};

} // namespace swellguard
