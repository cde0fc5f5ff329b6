#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>

// A second web site on loopback (its own port, so another origin than the
// school's): answers every GET with the same HTML page and keeps the paths
// asked for.
class ForeignServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit ForeignServer(const QByteArray &html, QObject *parent = nullptr);

    QString baseUrl() const;
    QStringList paths;

private:
    void answer(QTcpSocket *socket);
    QByteArray m_html;
};
