// SPDX-License-Identifier: MIT
#include "support/https_test_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace swellguard::test {

namespace {

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened ends the test program here, so the constructor never goes on
    // with an empty certificate or key.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    // Any other status still gets a phrase, which keeps the status line complete.
    default:
        return "Status";
    }
}

} // namespace

QString HttpsTestServer::tls_dir()
{
    return QStringLiteral(SWELLGUARD_TEST_TLS_DIR);
}

HttpsTestServer::HttpsTestServer(const QString &cert, QObject *parent) : QObject(parent)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(read_file(tls_dir() + u'/' + cert + u".pem")));
    config.setPrivateKey(QSslKey(read_file(tls_dir() + u'/' + cert + u".key"), QSsl::Rsa));
    // No certificate is asked of the client; only the server presents one.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(config);
    connect(&_server, &QSslServer::pendingConnectionAvailable, this,
            &HttpsTestServer::on_connection);
    // Port 0 lets the system pick a free port, so servers can run side by side; the port is known
    // only once this has succeeded.
    if (!_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen: %s", qPrintable(_server.errorString()));
}

HttpsTestServer::~HttpsTestServer()
{
    // Done while the members still exist: the sockets are children of this object, and QObject's
    // destructor deletes them only after the members are gone. Sockets already deleted read as
    // null.
    for (const QPointer<QSslSocket> &socket : std::as_const(_sockets)) {
        if (socket)
            socket->abort();
    }
}

QString HttpsTestServer::url(const QString &path) const
{
    // The path must start with a slash, as none is added. It is filled in last, so a percent sign
    // in it is not taken for a placeholder.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

void HttpsTestServer::on_connection()
{
    while (_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(_server.nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(this);
        // Sockets closed since go, so that a server serving for hours does
        // not keep a pointer for every connection it had.
        _sockets.removeIf([](const QPointer<QSslSocket> &old) { return old.isNull(); });
        _sockets.append(socket);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { on_ready_read(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected may not be announced again, so they are
        // read at once.
        if (socket->bytesAvailable() > 0)
            on_ready_read(socket);
    }
}

void HttpsTestServer::on_ready_read(QSslSocket *socket)
{
    // A request may arrive in pieces, so each socket's bytes gather here until the blank line that
    // ends the headers.
    QByteArray &buffer = _pending[socket];
    buffer.append(socket->readAll());
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Copied out first, because removing the entry leaves the buffer reference dangling.
    const QByteArray head = buffer.left(end);
    _pending.remove(socket);
    const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = request_line.size() > 1 ? QString::fromLatin1(request_line[1]) : QString();
    // Recorded before the signal and the handler, so both already find this request counted.
    paths.append(path);
    raw_requests.append(head);
    Q_EMIT requested(path);
    respond(socket, _handler ? _handler(path) : Reply{404, "no handler", "text/plain", {}, {}});
}

void HttpsTestServer::respond(QSslSocket *socket, const Reply &reply)
{
    if (reply.mode == Reply::Mode::NeverAnswer)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status) + "\r\n";
    if (!reply.content_type.isEmpty())
        head += "Content-Type: " + reply.content_type + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    const bool bodyless = reply.status == 204 || reply.status == 304;
    // The whole body's length is declared even where only half is sent, so a client can tell that
    // the transfer broke off: of 200000 bytes declared, ResetMidBody sends 100000.
    if (reply.mode != Reply::Mode::Endless && !bodyless)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    QPointer<QSslSocket> guard(socket);
    switch (reply.mode) {
    case Reply::Mode::Normal:
        if (!bodyless)
            socket->write(reply.body);
        // Closes only after the queued bytes are written, unlike abort, which drops them.
        socket->disconnectFromHost();
        break;
    case Reply::Mode::ResetMidBody:
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->flush();
        // The pause gives the first half time to leave before the abort.
        QTimer::singleShot(200, this, [guard] {
            if (guard)
                guard->abort();
        });
        break;
    case Reply::Mode::Drip: {
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        // The timer fires after this call has returned, when the reply may be gone, so it keeps
        // its own copy.
        const QByteArray body = reply.body;
        connect(timer, &QTimer::timeout, socket, [guard, timer, sent, body] {
            // A body of 3 bytes goes out at 1, 2 and 3 seconds; the fourth tick stops the timer
            // and leaves the connection open.
            if (!guard || *sent >= body.size()) {
                timer->stop();
                return;
            }
            guard->write(body.mid((*sent)++, 1));
        });
        timer->start(1000);
        break;
    }
    case Reply::Mode::Endless: {
        const QByteArray chunk(1 << 16, 'x');
        // Each write that drains calls this again, which keeps the body going. Nothing is added
        // while 1 MiB or more is queued, so a slow reader cannot make memory grow without end.
        auto feed = [guard, chunk] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState &&
                guard->encryptedBytesToWrite() + guard->bytesToWrite() < (1 << 20))
                guard->write(chunk);
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, feed);
        socket->write("<feed>");
        feed();
        break;
    }
    case Reply::Mode::NeverAnswer:
        break;
    }
}

} // namespace swellguard::test
