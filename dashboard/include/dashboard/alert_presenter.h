// SPDX-License-Identifier: MIT
#pragma once
// How a product alert is put before the user: posted as a desktop
// notification, and shown in a modal box of its own, up to a bound of open
// boxes; past it the box opened last stands for every further alert.
#include "feeds/bulletin.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace swellguard {

class DesktopNotifier;

class AlertPresenter {
public:
    // Alert boxes open at once; past this an alert is logged and posted as
    // a notification, and the newest open box shows it, counting the alerts
    // it stands for, so an unattended machine survives any number of
    // alerts with the newest on screen.
    static constexpr int MAX_OPEN_BOXES = 10;

    // Boxes are shown for `dashboard`; `log` writes a line of the log;
    // `bring_back` shows the dashboard when a notification is activated.
    AlertPresenter(QWidget *dashboard, std::function<void(const QString &)> log,
                   std::function<void()> bring_back);
    ~AlertPresenter();
    AlertPresenter(const AlertPresenter &) = delete;
    AlertPresenter &operator=(const AlertPresenter &) = delete;

    // Posts the alert for `key`'s `bulletin`, then shows its box and returns
    // once the user has closed it, logging the product line; past the bound
    // logs the product line at once and returns.
    void present(const QString &key, const Bulletin &bulletin);

    // Posts each alert to the desktop's notification server; made at the
    // first alert, null before.
    DesktopNotifier *notifier() const { return _notifier.get(); }

    // Alert boxes open now.
    int open_boxes() const { return _open_boxes; }

private:
    QWidget *_dashboard;
    std::function<void(const QString &)> _log;
    std::function<void()> _bring_back;
    std::unique_ptr<DesktopNotifier> _notifier;
    int _open_boxes = 0;
    // The box opened last, while it is open, and how many alerts it shows.
    QMessageBox *_newest_box = nullptr;
    int _alerts_in_newest_box = 0;
};

} // namespace swellguard
