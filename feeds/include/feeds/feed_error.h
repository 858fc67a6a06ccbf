// SPDX-License-Identifier: MIT
#pragma once
// FeedError: why a feed could not be read, in words meant for the log
// (malformed XML, a network error, a refused body).
#include <QString>

#include <stdexcept>

namespace swellguard {

class FeedError : public std::runtime_error {
public:
    explicit FeedError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message)
    {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace swellguard
