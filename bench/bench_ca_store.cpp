// SPDX-License-Identifier: MIT
// The client's CPU time per poll cycle (both feeds fetched once), on the
// fetching thread alone, against the tests' HTTPS server on 127.0.0.1: with
// a CA bundle of the test CA alone, and with the system's bundle (Debian's
// ca-certificates) followed by the test CA, as a program trusting the
// system's store would parse it.
//
//   bench_ca_store [CYCLES]   (default 20)
#include "feeds/https_fetch.h"
#include "support/https_test_server.h"
#include "support/test_feeds.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <time.h>
#include <vector>

using namespace swellguard;

namespace {

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Median CPU ms per cycle of `cycles` cycles on a thread of their own (the
// first cycle, which loads libraries and parses the bundle, is reported
// apart); the server answers on this thread meanwhile.
struct Figures {
    double first_ms = 0;
    double median_ms = 0;
    int failures = 0;
};

Figures measure(const test::HttpsTestServer &server, const QString &bundle, int cycles)
{
    Figures figures;
    std::vector<double> per_cycle;
    const FeedTable feeds = test::both_feeds(server);
    FetchOptions options;
    options.ca_bundle = bundle;
    QThread *worker = QThread::create([&] {
        for (int cycle = 0; cycle <= cycles; ++cycle) {
            const double before = thread_cpu_ms();
            for (const auto &[key, url] : feeds) {
                try {
                    https_get(url, options);
                } catch (const std::exception &) {
                    ++figures.failures;
                }
            }
            const double spent = thread_cpu_ms() - before;
            if (cycle == 0)
                figures.first_ms = spent;
            else
                per_cycle.push_back(spent);
        }
    });
    worker->start();
    while (!worker->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker->wait();
    delete worker;
    std::sort(per_cycle.begin(), per_cycle.end());
    figures.median_ms = per_cycle.empty() ? 0 : per_cycle[per_cycle.size() / 2];
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    init_https_client();
    test::HttpsTestServer server;
    server.set_handler([](const QString &) {
        test::Reply reply;
        reply.body =
            test::atom_feed(QStringLiteral("urn:bench"), QStringLiteral("2026-01-01T00:00:00Z"));
        return reply;
    });

    QTemporaryDir dir;
    QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    QFile test_ca(test::HttpsTestServer::ca_bundle());
    if (!system.open(QIODevice::ReadOnly) || !test_ca.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_ca_store: needs /etc/ssl/certs/ca-certificates.crt\n");
        return 2;
    }
    const QByteArray system_pem = system.readAll();
    const QString both = dir.filePath(QStringLiteral("system-and-test.pem"));
    QFile out(both);
    if (!out.open(QIODevice::WriteOnly) || out.write(system_pem + '\n' + test_ca.readAll()) < 0)
        return 2;
    out.close();
    const int certificates = int(system_pem.count("BEGIN CERTIFICATE"));

    const Figures alone = measure(server, test::HttpsTestServer::ca_bundle(), cycles);
    const Figures system_bundle = measure(server, both, cycles);
    std::printf("CPU per cycle (2 requests) on the fetching thread, median of %d cycles\n", cycles);
    std::printf("  test CA alone:                     %7.2f ms (first cycle %.2f ms)\n",
                alone.median_ms, alone.first_ms);
    std::printf("  system bundle (%d certificates): %7.2f ms (first cycle %.2f ms)\n", certificates,
                system_bundle.median_ms, system_bundle.first_ms);
    const int failures = alone.failures + system_bundle.failures;
    if (failures)
        std::printf("  failed requests: %d\n", failures);
    return failures ? 1 : 0;
}
