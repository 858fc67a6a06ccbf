// SPDX-License-Identifier: MIT
#include "feeds/atom_poller.h"

#include "feeds/atom_parser.h"
#include "feeds/build_settings.h"
#include "feeds/feed_error.h"

#include <algorithm>

namespace swellguard {

// Polls a table of feeds on a thread of its own and announces the results by signals. Each round
// of run fetches and parses the feeds one after another, emits polled and then updated for each,
// and rests in pause. The running flag and the interval may change during a round; the feed table,
// fetch function and options are read without a lock, so their setters work only while the thread
// is not running.
FeedTable warning_center_feeds(const QString &base_url)
{
    // The paths below begin with a slash, so one left at the end of the base would be doubled.
    const QString base = without_trailing_slashes(base_url);
    return FeedTable{
        {QStringLiteral("PTWC"), base + QStringLiteral("/events/xml/PHEBAtom.xml")},
        {QStringLiteral("NTWC"), base + QStringLiteral("/events/xml/PAAQAtom.xml")},
    };
}

FetchOptions build_fetch_options(const QString &ca_bundle)
{
    FetchOptions options;
    options.ca_bundle = ca_bundle;
    options.user_agent = QByteArrayLiteral("Swellguard/" SWELLGUARD_VERSION);
    return options;
}

MaybeBulletin fetch_bulletin(const QString &url, const FetchOptions &options)
{
    const FetchedBody fetched = https_get(url, options);
    return parse_feed_body(fetched.body, fetched.charset);
}

AtomPoller::AtomPoller(FeedTable feed_urls, int interval_ms, QObject *parent)
    : QThread(parent), urls(std::move(feed_urls)),
      _fetch([this](const QString &url) { return fetch_bulletin(url, _fetch_options); })
{
    register_bulletin_metatypes();
    qRegisterMetaType<PollOutcome>("swellguard::PollOutcome");
    init_https_client();
    set_interval_ms(interval_ms);
}

AtomPoller::~AtomPoller()
{
    // run uses this object's members, so the thread has to end first; wait() can last as long as
    // the fetch under way.
    stop();
    wait();
}

void AtomPoller::stop()
{
    // Only clears the flag, which run looks at between feeds and pause between slices; a fetch in
    // progress is not interrupted.
    _running.store(false);
}

bool AtomPoller::_may_configure(const char *setter) const
{
    // NOTE: checked in every build, as QThread::setStackSize checks its own:
    // Q_ASSERT is compiled out of the builds the program ships in, and the
    // thread reads these members without a lock, so a change while it runs
    // would be a data race. The change is refused and the poller keeps what
    // it runs with.
    if (!isRunning())
        return true;
    qWarning("AtomPoller::%s: ignored while the poller is running", setter);
    return false;
}

void AtomPoller::set_fetch_options(const FetchOptions &options)
{
    if (_may_configure("set_fetch_options"))
        _fetch_options = options;
}

void AtomPoller::set_fetch(Fetch fetch)
{
    if (_may_configure("set_fetch"))
        _fetch = std::move(fetch);
}

void AtomPoller::set_interval_ms(int interval_ms)
{
    // Allowed while running: pause loads the value again before each slice, so a shorter interval
    // can end the current rest early.
    _interval.store(std::max(interval_ms, MIN_POLL_INTERVAL_MS) / 1000.0);
}

// Counts nominal slice lengths, not clock time, and returns the slices slept: with slices of 250
// ms, an interval of 10 s takes 40. After stop() it returns at the next check.
int AtomPoller::pause(const std::function<void()> &sleep_slice)
{
    constexpr double slice_seconds = PAUSE_SLICE_MS / 1000.0;
    double counter = 0.0;
    int slices = 0;
    while (counter < _interval.load() && _running.load()) {
        sleep_slice();
        counter += slice_seconds;
        ++slices;
    }
    return slices;
}

void AtomPoller::run()
{
    while (_running.load()) {
        for (const auto &[key, url] : urls) {
            if (!_running.load())
                break;
            // Caught per feed, so that one failing feed does not keep the others from being polled
            // or end the thread.
            try {
                const MaybeBulletin bulletin = _fetch(url);
                if (bulletin) {
                    Q_EMIT polled(key, PollOutcome{});
                    Q_EMIT updated(key, bulletin);
                } else {
                    _report_failure(key, FeedError::Kind::NoIdentifier,
                                    QStringLiteral("OK but no identifier"));
                }
            } catch (const FeedError &e) {
                _report_failure(key, e.kind(), QStringLiteral("error: ") + e.message());
            } catch (const std::exception &e) {
                _report_failure(key, FeedError::Kind::Other,
                                QStringLiteral("error: ") + QString::fromLocal8Bit(e.what()));
            }
        }
        // The interval runs from the end of a round, so fetching time comes on top of it.
        pause([] { QThread::msleep(PAUSE_SLICE_MS); });
    }
}

void AtomPoller::_report_failure(const QString &key, FeedError::Kind kind, const QString &reason)
{
    Q_EMIT log_msg(key + QStringLiteral(" -> ") + reason);
    Q_EMIT polled(key, PollOutcome{kind, reason});
    // The empty bulletin follows polled, in the same order as on success, so receivers of updated
    // hear of failures too.
    Q_EMIT updated(key, std::nullopt);
}

} // namespace swellguard
