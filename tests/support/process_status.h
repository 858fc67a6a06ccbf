// SPDX-License-Identifier: MIT
#pragma once
// This process's resident memory and open files, from /proc/self: what the
// soak test and the benchmarks watch grow or stay put.
#include <QDir>
#include <QFile>

namespace swellguard::test {

// VmRSS in KiB, or -1 where /proc/self/status cannot be read.
inline qint64 resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

inline qsizetype open_fds()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

} // namespace swellguard::test
