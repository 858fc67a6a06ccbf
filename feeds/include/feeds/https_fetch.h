// SPDX-License-Identifier: MIT
#pragma once
// One blocking HTTPS GET on libcurl's easy interface. Each thread reuses one
// handle for the CA store it parsed, set back to its defaults for every
// call: no cookies, cache, TLS session or connection carry over, and the
// request bears no headers of Swellguard's own but the user agent it is
// given. Meant for the poller's worker thread.
#include "feeds/feed_error.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace swellguard {

// The proxy for HTTPS requests and the hosts reached without it, in the form
// of libcurl's CURLOPT_PROXY and CURLOPT_NOPROXY; empty: none.
struct ProxySettings {
    QByteArray proxy;
    QByteArray no_proxy;
    bool operator==(const ProxySettings &) const = default;
};

// What libcurl itself would take from `env` for an https:// URL: the first
// non-empty of https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY, and of
// no_proxy and NO_PROXY.
ProxySettings proxy_settings_from(const QProcessEnvironment &env);

// The process's proxy settings as the environment gave them when
// init_https_client ran. Given to every request, so that libcurl reads no
// environment while one runs on a worker thread.
ProxySettings https_client_proxy();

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
    ProxySettings proxy = https_client_proxy();
};

struct FetchedBody {
    QByteArray body;
    QByteArray charset; // from the response's Content-Type, may be empty
};

// Prepares libcurl for use from several threads and reads the proxy settings
// from the environment (https_client_proxy). Call once on the main thread
// before any worker starts; later calls do nothing.
void init_https_client();

// Fetches url. A connection, TLS or time-out failure, a status from 400 to
// 599, a refused redirect or a body over max_body throws FeedError with
// libcurl's own description.
FetchedBody https_get(const QString &url, const FetchOptions &options);

} // namespace swellguard
