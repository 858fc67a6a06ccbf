// SPDX-License-Identifier: MIT
#pragma once
// One blocking HTTPS GET on libcurl's easy interface. Every call uses a fresh
// handle: no cookies, cache or connection carry over, and the request bears
// no headers of Swellguard's own but the user agent it is given. Meant for
// the poller's worker thread.
#include "feeds/feed_error.h"

#include <QByteArray>
#include <QString>

namespace swellguard {

struct FetchOptions {
    long timeout_ms = 10000; // the whole exchange
    // Larger bodies (after decoding) are refused: real bulletins are a few KB,
    // and a page filled with megabytes of text would stall the window.
    qsizetype max_body = 2 * 1024 * 1024;
    long max_redirects = 5; // followed only to HTTPS
    QString ca_bundle;      // empty: the system's trust store
    // The User-Agent header, such as "Swellguard/1.0.0"; empty sends none.
    // (Some CDNs refuse requests without one.)
    QByteArray user_agent;
};

struct FetchedBody {
    QByteArray body;
    QByteArray charset; // from the response's Content-Type, may be empty
    long status = 0;
};

// Prepares libcurl for use from several threads. Call once on the main thread
// before any worker starts; later calls do nothing.
void init_https_client();

// Fetches url. A connection, TLS or time-out failure, a status from 400 to
// 599, a refused redirect or a body over max_body throws FeedError with
// libcurl's own description.
FetchedBody https_get(const QString &url, const FetchOptions &options);

} // namespace swellguard
