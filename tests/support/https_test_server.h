// SPDX-License-Identifier: MIT
#pragma once
// A real HTTPS server on 127.0.0.1 for the tests, on Qt Network's QSslServer
// with the throw-away test certificates. It runs on the thread that owns it,
// so a test spins its event loop (QTRY_*, QSignalSpy::wait) while a poller
// fetches from it.
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QStringList>

#include <functional>

class QSslSocket;

namespace swellguard::test {

struct Reply {
    enum class Mode {
        Normal,       // status, headers, body, close
        NeverAnswer,  // read the request, then say nothing
        Drip,         // one byte of the body a second
        ResetMidBody, // half of a declared body, then abort the connection
        Endless,      // an endless body (no Content-Length) as fast as it goes
    };
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/atom+xml; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    Mode mode = Mode::Normal;
};

class HttpsTestServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<Reply(const QString &path)>;

    // cert: "server" (127.0.0.1, signed by the test CA), "otherhost" or
    // "untrusted"; see tests/tls/make-test-certs.sh.
    explicit HttpsTestServer(const QString &cert = QStringLiteral("server"),
                             QObject *parent = nullptr);
    ~HttpsTestServer() override;

    quint16 port() const { return _server.serverPort(); }
    QString url(const QString &path) const;
    void set_handler(Handler handler) { _handler = std::move(handler); }

    // Every request's path, in arrival order, and its raw header block.
    QStringList paths;
    QList<QByteArray> raw_requests;
    int requests_for(const QString &path) const { return int(paths.count(path)); }

    static QString tls_dir();
    static QString ca_bundle() { return tls_dir() + QStringLiteral("/ca.pem"); }

Q_SIGNALS:
    void requested(const QString &path);

private:
    void on_connection();
    void on_ready_read(QSslSocket *socket);
    void respond(QSslSocket *socket, const Reply &reply);

    QSslServer _server;
    Handler _handler;
    QMap<QSslSocket *, QByteArray> _pending;
    QList<QPointer<QSslSocket>> _sockets;
};

} // namespace swellguard::test

Q_DECLARE_METATYPE(swellguard::test::Reply)
