// SPDX-License-Identifier: MIT
// Linked into the drill build only. SWELLGUARD_DRILL_POLL_S=SECONDS moves
// the Settings page's poll slider to SECONDS as soon as the dashboard has
// built it, as a user would: for the desktop tests whose dashboard is never
// shown (started with --hidden into a tray), where no slider can be reached,
// and which would otherwise wait three minutes for the next poll cycle.
#include <QApplication>
#include <QSlider>
#include <QTimer>

namespace {

void start_with_poll_interval()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("SWELLGUARD_DRILL_POLL_S", &ok);
    if (!ok || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The dashboard is built after the application object, before or after
    // the event loop starts: looked for until it is there.
    auto *look = new QTimer(QCoreApplication::instance());
    look->setInterval(20);
    QObject::connect(look, &QTimer::timeout, look, [look, seconds] {
        const auto widgets = QApplication::allWidgets();
        for (QWidget *widget : widgets) {
            auto *slider = qobject_cast<QSlider *>(widget);
            if (slider && slider->accessibleName() == QLatin1String("Poll interval")) {
                slider->setValue(seconds);
                look->stop();
                look->deleteLater();
                return;
            }
        }
    });
    look->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start_with_poll_interval)
