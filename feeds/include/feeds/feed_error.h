// SPDX-License-Identifier: MIT
#pragma once
// FeedError: why a feed could not be read, in words meant for the log
// (malformed XML, a network error, a refused body), and of which kind, for
// whatever keeps count of the feeds' health without reading the words.
#include <QString>

#include <stdexcept>

namespace swellguard {

class FeedError : public std::runtime_error {
public:
    enum class Kind {
        Network,      // no answer: refused, reset, timed out, name not found
        Tls,          // no verified TLS connection (or a redirect away from HTTPS)
        HttpStatus,   // the server answered, but with an error status or redirects without end
        TooLarge,     // a body over the client's limit, after any content encoding
        Decoding,     // a content encoding or character encoding that does not decode
        MalformedXml, // text that is no document the parser takes, or past its bounds
        NoIdentifier, // a feed document without a usable identifier
        Other,        // anything else: resources ran out
    };

    FeedError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), _kind(kind), _message(message)
    {}
    Kind kind() const { return _kind; }
    const QString &message() const { return _message; }

private:
    Kind _kind;
    QString _message;
};

} // namespace swellguard
