// SPDX-License-Identifier: MIT
#pragma once
// AtomPoller: the program's one worker thread. It fetches the warning
// centers' feeds one after the other, renders each into a Bulletin, reports
// every outcome through queued signals, pauses, and repeats until stopped.
// Deciding what changed is the window's business.
#include "feeds/bulletin.h"
#include "feeds/feed_error.h"
#include "feeds/https_fetch.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

namespace swellguard {

// What one poll of one feed came to, as the feeds' health counts it: a
// bulletin, or a failure of some kind and what the log says of it.
struct PollOutcome {
    // Empty: the poll delivered a bulletin.
    std::optional<FeedError::Kind> failure;
    // The log line's words after "KEY -> ", such as "error: Operation timed
    // out" or "OK but no identifier"; empty for a bulletin.
    QString reason;

    bool delivered() const { return !failure; }
};

// Ordered feed table: key ("PTWC", "NTWC") to URL, in fetching order.
using FeedTable = QList<QPair<QString, QString>>;

// The two warning centers' feeds under `base_url` (scheme, host and
// optional port; trailing slashes are ignored).
FeedTable warning_center_feeds(const QString &base_url);

// How the program's requests are made: the client's defaults with
// `ca_bundle` (empty: the system's trust store), and "Swellguard/" and the
// build's version as the user agent.
FetchOptions build_fetch_options(const QString &ca_bundle = {});

inline constexpr int POLL_INTERVAL_MS = 180000;
inline constexpr int MIN_POLL_INTERVAL_MS = 500;
inline constexpr unsigned long PAUSE_SLICE_MS = 200;

// Fetches one feed and renders it: the body of a successful request is decoded
// and parsed. Throws FeedError on any failure.
MaybeBulletin fetch_bulletin(const QString &url, const FetchOptions &options);

class AtomPoller : public QThread {
    Q_OBJECT

public:
    explicit AtomPoller(FeedTable urls, int interval_ms = POLL_INTERVAL_MS,
                        QObject *parent = nullptr);
    // Stops the thread and waits for it however long its request takes:
    // a running thread is never destroyed.
    ~AtomPoller() override;

    // Clears the running flag. Returns at once; interrupts neither a request
    // nor the current pause slice.
    void stop();

    // The pause length in seconds: milliseconds raised to at least 500, / 1000.
    double interval() const { return _interval.load(); }
    // Thread-safe; takes effect in the pause under way, which ends as soon as
    // its counter reaches the new interval.
    void set_interval_ms(int interval_ms);

    // The pause after a cycle: sums one slice (0.2 s) per slice while the sum is below the
    // interval and the poller runs, testing both before every slice. Returns
    // the number of slices slept. Public so that its arithmetic can be checked
    // with a sleep that does not sleep.
    int pause(const std::function<void()> &sleep_slice);

    const FeedTable urls;
    // How requests are made (tests point them at their own CA). Set before
    // start(): while the thread runs a change is refused with a warning.
    const FetchOptions &fetch_options() const { return _fetch_options; }
    void set_fetch_options(const FetchOptions &options);
    // Fetches and renders one feed, throwing on failure; by default
    // fetch_bulletin with fetch_options(). Set before start(), as above:
    // tests of the cycle put their own in place and need no network.
    using Fetch = std::function<MaybeBulletin(const QString &url)>;
    void set_fetch(Fetch fetch);

Q_SIGNALS:
    void updated(const QString &key, const swellguard::MaybeBulletin &bulletin);
    void log_msg(const QString &line);
    // Each poll's outcome, after its log line (if any) and before `updated`.
    void polled(const QString &key, const swellguard::PollOutcome &outcome);

protected:
    void run() override;

private:
    // A failed poll: its log line, its outcome and no bulletin.
    void _report_failure(const QString &key, FeedError::Kind kind, const QString &reason);

    bool _may_configure(const char *setter) const;
    FetchOptions _fetch_options = build_fetch_options();
    Fetch _fetch;
    std::atomic<bool> _running{true};
    std::atomic<double> _interval;
};

} // namespace swellguard

Q_DECLARE_METATYPE(swellguard::PollOutcome)
