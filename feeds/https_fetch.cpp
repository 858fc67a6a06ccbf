// SPDX-License-Identifier: MIT
#include "feeds/https_fetch.h"

#include "feeds/body_decode.h"
#include "feeds/feed_error.h"

#include <QScopeGuard>

#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <mutex>

namespace swellguard {

namespace {

ProxySettings &client_proxy()
{
    static ProxySettings settings;
    return settings;
}

QByteArray first_set(const QProcessEnvironment &env, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QByteArray value = env.value(QString::fromLatin1(name)).toLocal8Bit();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

ProxySettings proxy_settings_from(const QProcessEnvironment &env)
{
    return {first_set(env, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}),
            first_set(env, {"no_proxy", "NO_PROXY"})};
}

void init_https_client()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        client_proxy() = proxy_settings_from(QProcessEnvironment::systemEnvironment());
    });
}

ProxySettings https_client_proxy()
{
    init_https_client();
    return client_proxy();
}

namespace {

// Shared between https_get() and the write callback for one transfer. The flag records that the
// callback itself ended the transfer, which libcurl's result code alone would not tell.
struct Sink {
    QByteArray body;
    qsizetype max_body = 0;
    bool too_large = false;
};

size_t write_body(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t bytes = size * count;
    // Tested before appending, so the body never grows past the limit: with a limit of 100 and 90
    // bytes held, a chunk of 10 is taken and one of 11 refused.
    if (sink->body.size() + qsizetype(bytes) > sink->max_body) {
        sink->too_large = true;
        return 0; // makes libcurl abort the transfer
    }
    sink->body.append(data, qsizetype(bytes));
    return bytes;
}

// What a failed transfer comes to for the feed's health.
FeedError::Kind kind_of_failure(CURLcode rc)
{
    switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    // Only HTTPS is allowed, also where a redirect leads.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return FeedError::Kind::Tls;
    // The server did answer here, so this counts with the bad statuses and not as a network
    // failure.
    case CURLE_TOO_MANY_REDIRECTS:
        return FeedError::Kind::HttpStatus;
    case CURLE_OUT_OF_MEMORY:
        return FeedError::Kind::Other;
    default:
        return FeedError::Kind::Network;
    }
}

// Whether this libcurl's own trust store is a bundle file (Debian's:
// /etc/ssl/certs/ca-certificates.crt), not only a certificate folder.
bool has_default_ca_file()
{
    static const bool has = [] {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
        char *file = nullptr;
        return handle && curl_easy_getinfo(handle.get(), CURLINFO_CAINFO, &file) == CURLE_OK &&
               file && *file;
    }();
    return has;
}

// The thread's one easy handle, set back to libcurl's defaults after each
// request (which also drops its pointers into the request's own buffers). What a handle keeps
// besides its options is its CA store, parsed from the bundle once (libcurl caches it in the
// handle, up to a day), and otherwise nothing the requests use: no connection outlives its request,
// TLS sessions and host names are not cached, and no cookie engine is
// started.
// NOTE: with a handle made for each request, libcurl read and parsed the
// whole CA bundle again for every request (Debian's: some 140 certificates,
// most of a poll's CPU time).
CURL *thread_handle()
{
    thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(nullptr,
                                                                            &curl_easy_cleanup);
    if (!handle)
        handle.reset(curl_easy_init());
    return handle.get();
}

} // namespace

FetchedBody https_get(const QString &url, const FetchOptions &options)
{
    init_https_client();
    CURL *curl = thread_handle();
    if (!curl)
        throw FeedError(FeedError::Kind::Other, QStringLiteral("could not create an HTTP request"));
    const auto set_back = qScopeGuard([curl] { curl_easy_reset(curl); });

    char error[CURL_ERROR_SIZE] = {};
    Sink sink;
    sink.max_body = options.max_body;
    const QByteArray url_bytes = url.toUtf8();
    const QByteArray ca_bundle = options.ca_bundle.toLocal8Bit();

    curl_easy_setopt(curl, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_bundle.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_bundle.constData());
    // NOTE: libcurl keeps the store it parsed only for a bundle file alone,
    // without a certificate folder; Debian's libcurl adds /etc/ssl/certs to
    // its own bundle file, which holds the same certificates.
    if (!ca_bundle.isEmpty() || has_default_ca_file())
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    // NOTE: always given, if only as "" (none): without them libcurl reads
    // the proxy variables with getenv during every request, on this worker
    // thread, while the GUI thread may be writing the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.proxy.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, options.proxy.no_proxy.constData());
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.max_body));
    // Every content encoding this libcurl decodes (gzip, deflate and what
    // else it was built with) is asked for and decoded: servers behind CDNs
    // send gzip unasked. The body limit applies to the decoded bytes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (!options.user_agent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            throw FeedError(
                FeedError::Kind::TooLarge,
                QStringLiteral("response body larger than %1 bytes refused").arg(options.max_body));
        // NOTE: libcurl refuses a response header line over 100 KiB as
        // "Out of memory", with no message of its own: once the request is
        // sent, that is the server's doing, not this computer's.
        long request_size = 0;
        if (rc == CURLE_OUT_OF_MEMORY && !error[0] &&
            curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_size) == CURLE_OK &&
            request_size > 0)
            throw FeedError(kind_of_failure(rc),
                            QStringLiteral("response header line longer than 100 KiB refused"));
        const QString detail = error[0] ? QString::fromLocal8Bit(error).trimmed()
                                        : QString::fromUtf8(curl_easy_strerror(rc));
        if (rc == CURLE_BAD_CONTENT_ENCODING) {
            char *encoding = nullptr;
            curl_header *header = nullptr;
            if (curl_easy_header(curl, "Content-Encoding", 0, CURLH_HEADER, -1, &header) ==
                    CURLHE_OK &&
                header)
                encoding = header->value;
            throw FeedError(
                FeedError::Kind::Decoding,
                QStringLiteral("response body could not be decoded (Content-Encoding: ") +
                    QString::fromLatin1(encoding ? encoding : "?") + QStringLiteral("): ") +
                    detail);
        }
        throw FeedError(kind_of_failure(rc), detail);
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599)
        throw FeedError(FeedError::Kind::HttpStatus,
                        QStringLiteral("The requested URL returned error: %1").arg(status));
    FetchedBody result;
    char *content_type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
        result.charset = charset_of_content_type(QByteArray(content_type));
    result.body = std::move(sink.body);
    return result;
}

} // namespace swellguard
