/*
 * Runs a Qt loopback server on the test's event loop that parses each request head, decrypts its
 * token into parameters, appends it to requests and emits requestReceived. The mode then decides
 * whether the socket is answered at once, kept in m_held until releaseHeld, or left unanswered.
 * Each socket's unread bytes wait in m_buffers until the socket is destroyed.
 */
#include "tests/support/ScriptedHttpServer.h"

#include "store/AesCipher.h"

#include <QUrl>

ScriptedHttpServer::ScriptedHttpServer()
{
    // Any free port on localhost; baseUrl reports it.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

void ScriptedHttpServer::setReply(const QByteArray &body, int status)
{
    m_body = body;
    m_status = status;
}

int ScriptedHttpServer::heldCount() const
{
    int count = 0;
    for (const auto &socket : m_held)
        count += socket ? 1 : 0;
    return count;
}

void ScriptedHttpServer::releaseHeld()
{
    const auto held = m_held;
    m_held.clear();
    // Null entries, sockets already gone, are skipped.
    for (const auto &socket : held) {
        if (socket)
            answer(socket);
    }
}

void ScriptedHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A socket deletes itself on disconnect, and its buffer entry goes with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    // An incomplete head waits in the buffer for more data; bytes after the blank line stay there.
    if (end < 0)
        return;
    const QByteArray head = buffer.left(end);
    buffer.remove(0, end + 4);

    // "GET /A/B/?token=x HTTP/1.1" splits into method, target and version; the path is the target
    // before '?'.
    const QList<QByteArray> requestLine = head.split('\n').first().trimmed().split(' ');
    Request request;
    const QByteArray target = requestLine.value(1);
    const int question = target.indexOf('?');
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    if (question >= 0 && target.mid(question + 1).startsWith("token=")) {
        QByteArray plain;
        // Skips '?' plus "token=", 7 characters; a token that does not decrypt leaves query and
        // parameters empty.
        const QByteArray token = QByteArray::fromBase64(target.mid(question + 7));
        if (AesCipher::Decrypt(token, "Qm7#vK2p!Lx9%Tz4$Wn8^Rc5&Hy3*Jd6", "h8S!q2W%e5R#t7Y$", &plain)) {
            request.query = QString::fromUtf8(plain);
            // Only for values without "&": the scripted tests send no others.
            for (const QString &pair : request.query.split(QLatin1Char('&'))) {
                const int equals = pair.indexOf(QLatin1Char('='));
                if (equals > 0)
                    request.parameters.insert(pair.left(equals), pair.mid(equals + 1));
            }
        }
    }
    requests << request;
    emit requestReceived();

    // In Silent mode the request is recorded but nothing is sent.
    if (m_mode == Hold)
        m_held << socket;
    else if (m_mode == Answer)
        answer(socket);
}

void ScriptedHttpServer::answer(QTcpSocket *socket)
{
    // Every status other than 200 gets the reason "Error"; disconnectFromHost closes only after
    // the written answer is flushed.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + (m_status == 200 ? " OK" : " Error")
        + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
    socket->write(response);
    socket->disconnectFromHost();
}
