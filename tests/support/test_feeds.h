// SPDX-License-Identifier: MIT
#pragma once
// A good feed document, feed tables and request options for pollers and
// windows under test, on a HttpsTestServer with the throw-away test CA.
#include "feeds/atom_poller.h"
#include "support/https_test_server.h"

#include <QStringList>

namespace swellguard::test {

// The paths the warning centers' host serves the two feeds at.
inline const QString PTWC_PATH = QStringLiteral("/events/xml/PHEBAtom.xml");
inline const QString NTWC_PATH = QStringLiteral("/events/xml/PAAQAtom.xml");

// A plain Atom feed with one entry, for the tests that need a good document.
inline QByteArray atom_feed(const QString &id, const QString &updated,
                            const QString &title = QStringLiteral("Tsunami Information Statement"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
                          "  <id>%1</id>\n  <title>%3</title>\n  <updated>%2</updated>\n"
                          "  <entry><title>Region One</title><updated>%2</updated>\n"
                          "    <summary type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                          "No tsunami threat.</div></summary></entry>\n"
                          "</feed>\n")
        .arg(id, updated, title)
        .toUtf8();
}

// Requests that trust the test CA, cut off after timeout_ms.
inline FetchOptions test_fetch_options(long timeout_ms = FetchOptions{}.timeout_ms)
{
    FetchOptions options;
    options.ca_bundle = HttpsTestServer::ca_bundle();
    options.timeout_ms = timeout_ms;
    return options;
}

// Both centers, in fetching order, at their real paths on server.
inline FeedTable both_feeds(const HttpsTestServer &server)
{
    return {{QStringLiteral("PTWC"), server.url(PTWC_PATH)},
            {QStringLiteral("NTWC"), server.url(NTWC_PATH)}};
}

// PTWC alone, on server.
inline FeedTable ptwc_feed(const HttpsTestServer &server)
{
    return {{QStringLiteral("PTWC"), server.url(PTWC_PATH)}};
}

// A feed host that reads every request and never answers: a poller's
// request to it is in flight until its time-out.
class SilentFeedServer : public HttpsTestServer {
public:
    SilentFeedServer()
    {
        set_handler([](const QString &) {
            return Reply{200, {}, {}, {}, Reply::Mode::NeverAnswer};
        });
    }
};

// A poll's outcome in words: "ok", or its failure's kind and reason, such as
// "tls: error: SSL certificate problem: ...".
inline QString outcome_text(const PollOutcome &outcome)
{
    if (outcome.delivered())
        return QStringLiteral("ok");
    const char *kind = "?";
    switch (*outcome.failure) {
    case FeedError::Kind::Network:
        kind = "network";
        break;
    case FeedError::Kind::Tls:
        kind = "tls";
        break;
    case FeedError::Kind::HttpStatus:
        kind = "http-status";
        break;
    case FeedError::Kind::TooLarge:
        kind = "too-large";
        break;
    case FeedError::Kind::Decoding:
        kind = "decoding";
        break;
    case FeedError::Kind::MalformedXml:
        kind = "malformed-xml";
        break;
    case FeedError::Kind::NoIdentifier:
        kind = "no-identifier";
        break;
    case FeedError::Kind::Other:
        kind = "other";
        break;
    }
    return QLatin1String(kind) + u": " + outcome.reason;
}

// Records a poller's two signals in the order the GUI thread receives them:
// "log LINE" and "updated KEY IDENTIFIER" (or "<nothing>"); and, apart, each
// poll's outcome as "KEY " and its outcome_text.
class PollerRecorder : public QObject {
public:
    explicit PollerRecorder(AtomPoller &poller)
    {
        connect(&poller, &AtomPoller::polled, this,
                [this](const QString &key, const PollOutcome &outcome) {
                    outcomes << key + u' ' + outcome_text(outcome);
                });
        connect(&poller, &AtomPoller::log_msg, this,
                [this](const QString &line) { events << u"log " + line; });
        connect(&poller, &AtomPoller::updated, this,
                [this](const QString &key, const MaybeBulletin &b) {
                    events << u"updated " + key + u' ' +
                                  (b ? b->identifier : QStringLiteral("<nothing>"));
                    if (b)
                        bulletins << *b;
                });
    }
    QStringList events;
    QList<Bulletin> bulletins;
    QStringList outcomes;
};

} // namespace swellguard::test
