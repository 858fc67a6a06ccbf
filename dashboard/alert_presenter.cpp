// SPDX-License-Identifier: MIT
#include "dashboard/alert_presenter.h"

#include "alert_box.h"
#include "app/text_cut.h"
#include "desktop/desktop_notification.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

namespace swellguard {

namespace {

// What a box (and its notification) says of a bulletin: its title and time
// stamp as they are, or as much of each as a box can show.
QString alert_text(const QString &key, const Bulletin &bulletin)
{
    const auto shown = [](const QString &text) {
        return break_long_runs(cut_text(text, LONGEST_ALERT_TEXT));
    };
    return QCoreApplication::translate("AlertPresenter", "[%1] %2\n\nUpdated: %3")
        .arg(key, shown(bulletin.title), shown(bulletin.updated));
}

} // namespace

AlertPresenter::AlertPresenter(QWidget *dashboard, std::function<void(const QString &)> log,
                               std::function<void()> bring_back)
    : _dashboard(dashboard), _log(std::move(log)), _bring_back(std::move(bring_back))
{}

AlertPresenter::~AlertPresenter() = default;

void AlertPresenter::present(const QString &key, const Bulletin &bulletin)
{
    const QString product_line =
        QCoreApplication::translate("AlertPresenter", "PRODUCT: [%1] %2").arg(key, bulletin.title);
    const QString title = QCoreApplication::translate("AlertPresenter", "TSUNAMI PRODUCT UPDATE");
    const QString text = alert_text(key, bulletin);
    // Also on the desktop's notification list, where it stays until it is
    // dismissed; posted first, as the box holds this call until it closes.
    if (!_notifier) {
        _notifier = std::make_unique<DesktopNotifier>(DesktopNotifier::program_icon());
        QObject::connect(_notifier.get(), &DesktopNotifier::activated, _dashboard,
                         [this] { _bring_back(); });
    }
    _notifier->post(title, text);
    if (_open_boxes >= MAX_OPEN_BOXES) {
        // Every open box keeps a nested event loop on the stack; past the
        // bound the product is recorded at once, and the newest box shows
        // it, counting the alerts it stands for.
        _log(product_line);
        if (_newest_box) {
            ++_alerts_in_newest_box;
            _newest_box->setText(
                text + QCoreApplication::translate("AlertPresenter",
                                                   "\n\nThis box stands for %1 alerts, the newest "
                                                   "shown; every one is on the Logs page.")
                           .arg(_alerts_in_newest_box));
            _newest_box->adjustSize();
            _newest_box->raise();
            _newest_box->activateWindow();
        }
        return;
    }

    AlertBox box(_dashboard);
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
    QMessageBox *const below = _newest_box;
    const int alerts_below = _alerts_in_newest_box;
    _newest_box = &box;
    _alerts_in_newest_box = 1;
    ++_open_boxes;
    box.exec();
    --_open_boxes;
    _newest_box = below;
    _alerts_in_newest_box = alerts_below;
    _log(product_line);
}

} // namespace swellguard
