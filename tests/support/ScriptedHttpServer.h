#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A loopback HTTP server whose answers a test scripts: it records every
// request with its decoded token parameters and answers each with the
// current reply, or holds the answers until the test releases them (to
// check what the client does while a request is in flight), or never
// answers at all.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QString path;                // "/Open/UpdateVideoRecord/"
        QString query;               // the decrypted query text, "pwd=..&sign=.."
        QMap<QString, QString> parameters;
    };
    enum Mode { Answer, Hold, Silent };

    ScriptedHttpServer();

    QString baseUrl() const;
    void setMode(Mode mode) { m_mode = mode; }
    // Body of the next answers; a status other than 200 makes a network error.
    void setReply(const QByteArray &body, int status = 200);
    // Answers the held requests, oldest first, with the current reply.
    void releaseHeld();
    int heldCount() const;

    QList<Request> requests;

signals:
    void requestReceived();

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    Mode m_mode = Answer;
    QByteArray m_body = "{\"Code\":\"200\",\"Message\":\"ok\"}";
    int m_status = 200;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};
