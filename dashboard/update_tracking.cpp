// SPDX-License-Identifier: MIT
// Change tracking: every poll result is classified against the last identity
// seen for its feed; new products and revisions raise the product alert.
#include "dashboard/monitor_window.h"

#include <QMessageBox>

namespace swellguard {

void MonitorWindow::handle_feed_update(const QString &key, const MaybeBulletin &bulletin)
{
    if (_closing)
        return; // arrived after the window was closed
    _note_poll_result(key, bulletin.has_value());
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
    if (_open_alert_boxes >= MAX_OPEN_ALERT_BOXES) {
        // Every open box keeps a nested event loop on the stack; past the
        // bound the product is recorded at once instead of boxed.
        log(product_line);
        return;
    }

    QMessageBox box(this);
    // NOTE: a top-level window of its own, kept above others, rather than a
    // dialog transient for the dashboard: window managers iconify transients
    // with their parent, and minimising the dashboard would take an open
    // alert off the screen with it. Still application-modal.
    box.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(QStringLiteral("TSUNAMI PRODUCT UPDATE"));
    box.setTextFormat(Qt::PlainText); // titles come from the network
    box.setText(u'[' + key + QStringLiteral("] ") + bulletin.title +
                QStringLiteral("\n\nUpdated: ") + bulletin.updated);
    box.setIcon(QMessageBox::Warning);
    ++_open_alert_boxes;
    box.exec();
    --_open_alert_boxes;
    log(product_line);
}

} // namespace swellguard
