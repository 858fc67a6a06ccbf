// SPDX-License-Identifier: MIT
#include "desktop/desktop_notification.h"

#include "app/app_paths.h"
#include "app/text_cut.h"
#include "desktop/window_activation.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <utility>

namespace swellguard {

namespace {

const QString ACTION_DEFAULT = QStringLiteral("default");
const QString APP_NAME = QStringLiteral("Swellguard");
// The Notify hint "urgency": 2 is critical.
constexpr uchar URGENCY_CRITICAL = 2;
// expire_timeout: never expires on its own.
constexpr int NEVER_EXPIRES = 0;

} // namespace

DesktopNotifier::DesktopNotifier(const QString &app_icon, QObject *parent)
    : QObject(parent), _app_icon(app_icon)
{}

QString DesktopNotifier::program_icon()
{
    const AppForm form = current_app_form();
    const QString logo = _resolve_icon(form);
    if (form.packaged || logo.isEmpty())
        return QString::fromLatin1(DESKTOP_ENTRY_NAME);
    return logo;
}

void DesktopNotifier::_listen()
{
    if (_listening)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromLatin1(NOTIFICATIONS_SERVICE);
    const QString path = QString::fromLatin1(NOTIFICATIONS_PATH);
    const QString interface = QString::fromLatin1(NOTIFICATIONS_INTERFACE);
    // NOTE: QtDBus connects bus signals by slot signature only. Matching on
    // the service name admits only the server that owns it, and only ids
    // this program was given are acted on.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(_on_action_invoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("ActivationToken"), this,
                SLOT(_on_activation_token(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(_on_closed(uint, uint)));
    // Another server (or none) from now on: its capabilities are asked anew.
    auto *owner =
        new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        _body_markup.reset();
        ++_server_generation;
    });
    _listening = true;
}

void DesktopNotifier::post(const QString &full_summary, const QString &full_body)
{
    // A notification shows a few lines: a text from the network is cut to
    // what it can show, before any escaping.
    const QString summary = break_long_runs(cut_text(full_summary, LONGEST_ALERT_TEXT));
    const QString body = break_long_runs(cut_text(full_body, LONGEST_ALERT_TEXT));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    _listen();
    // NOTE: the text comes from the network. A server that reads markup in
    // bodies gets it escaped, so it shows the text as it is. Its
    // capabilities are asked once, and again once another server has
    // taken its place. (While an earlier alert waits for the answer, a
    // later one asks too, and so waits its turn.)
    if (_body_markup && _asking == 0) {
        _notify(summary, *_body_markup ? body.toHtmlEscaped() : body);
        return;
    }
    const QDBusMessage capabilities = QDBusMessage::createMethodCall(
        QString::fromLatin1(NOTIFICATIONS_SERVICE), QString::fromLatin1(NOTIFICATIONS_PATH),
        QString::fromLatin1(NOTIFICATIONS_INTERFACE), QStringLiteral("GetCapabilities"));
    ++_asking;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(capabilities), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, summary, body, asked_of = _server_generation](QDBusPendingCallWatcher *finished) {
            const QDBusPendingReply<QStringList> reply = *finished;
            finished->deleteLater();
            --_asking;
            if (reply.isError() && reply.error().type() == QDBusError::ServiceUnknown)
                return; // no notification server
            const bool markup =
                reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
            // Kept only from a server that answered, and is still the one.
            if (reply.isValid() && asked_of == _server_generation)
                _body_markup = markup;
            _notify(summary, markup ? body.toHtmlEscaped() : body);
        });
}

void DesktopNotifier::_notify(const QString &summary, const QString &body)
{
    // NOTE: the newest alert replaces the program's notification on screen
    // (GNOME keeps a critical banner up until it is dismissed, and would show
    // a second only after the first). It needs the id of the one shown, so a
    // newer alert waits for the answer to the call in flight; those that
    // waited are then posted in turn, each in the place of the one before,
    // so every alert is posted and the newest ends on screen. A server that
    // never answers holds only the newest few.
    if (_in_flight) {
        if (_waiting.size() == MAX_WAITING_NOTIFICATIONS)
            _waiting.pop_front();
        _waiting.emplace_back(summary, body);
        return;
    }
    const uint replaces = _posted.contains(_shown) ? _shown : 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(NOTIFICATIONS_SERVICE), QString::fromLatin1(NOTIFICATIONS_PATH),
        QString::fromLatin1(NOTIFICATIONS_INTERFACE), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(URGENCY_CRITICAL)},
        {QStringLiteral("desktop-entry"), QString::fromLatin1(DESKTOP_ENTRY_NAME)},
    };
    call << APP_NAME << replaces << _app_icon << summary << body
         << QStringList{ACTION_DEFAULT, tr("Show Dashboard")} << hints << NEVER_EXPIRES;
    // NOTE: never waited for: a server that is missing, slow or hung must
    // not hold up the box or the alarm.
    _in_flight = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, replaces](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                _in_flight = false;
                if (reply.isValid() && reply.value() != 0) {
                    const uint id = reply.value();
                    if (replaces != 0 && id != replaces && _posted.contains(replaces))
                        _close(replaces);          // a server that posted it anew
                    _posted.insert(id, QString()); // a token was for the older one
                    _shown = id;
                }
                if (!_waiting.empty()) {
                    const auto [next_summary, next_body] = std::move(_waiting.front());
                    _waiting.pop_front();
                    _notify(next_summary, next_body);
                }
            });
}

void DesktopNotifier::_close(uint id)
{
    _posted.remove(id);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(NOTIFICATIONS_SERVICE), QString::fromLatin1(NOTIFICATIONS_PATH),
        QString::fromLatin1(NOTIFICATIONS_INTERFACE), QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().asyncCall(call);
}

void DesktopNotifier::_on_activation_token(uint id, const QString &token)
{
    if (_posted.contains(id))
        _posted[id] = token;
}

void DesktopNotifier::_on_action_invoked(uint id, const QString &action_key)
{
    if (!_posted.contains(id) || action_key != ACTION_DEFAULT)
        return;
    const QString token = _posted.value(id);
    use_activation_token(token); // for the window's activation that follows
    Q_EMIT activated();
}

void DesktopNotifier::_on_closed(uint id, uint)
{
    _posted.remove(id);
    if (id == _shown)
        _shown = 0;
}

} // namespace swellguard
