// SPDX-License-Identifier: MIT
#pragma once
// This process's resident memory and open files, from /proc/self: what the
// soak test and the benchmarks watch grow or stay put.
#include <QDir>
#include <QFile>

namespace swellguard::test {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1 where it
// cannot be read.
inline qint64 status_kib(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// VmRSS: what this process has resident now.
inline qint64 resident_kib()
{
    return status_kib("VmRSS");
}

// VmHWM: the most this process has had resident.
inline qint64 peak_resident_kib()
{
    return status_kib("VmHWM");
}

inline qsizetype open_fds()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

} // namespace swellguard::test
