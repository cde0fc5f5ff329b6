/*
 * Serves one fixed HTML page over HTTP on a loopback port and appends each request's path to
 * paths.
 */
#include "tests/web/ForeignServer.h"

#include <QTcpSocket>

ForeignServer::ForeignServer(const QByteArray &html, QObject *parent)
    : QTcpServer(parent)
    , m_html(html)
{
    // Port 0 lets the system pick a free port; baseUrl reads it back through serverPort.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString ForeignServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}

void ForeignServer::answer(QTcpSocket *socket)
{
    // Data from each readyRead is added to a property on the socket until the blank line ending
    // the headers arrives; any body is ignored.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    // The path is the second word of the request line, so "GET /framed HTTP/1.1" gives "/framed";
    // a short line gives an empty path.
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    paths << QString::fromUtf8(line.value(1));
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(m_html.size()) + "\r\n\r\n" + m_html);
    // One answer per connection, as the Connection: close header says; the socket deletes itself
    // once disconnected.
    socket->disconnectFromHost();
}
