/*
 * Runs nginx as a child process serving one folder on a loopback port. Its config, pid file, logs
 * and temp paths all live in a temporary prefix folder. The constructor writes the config, starts
 * nginx and probes the port until it accepts a connection. m_port stays 0 on any failure, which is
 * what IsRunning reads. The access log holds one body size per reply, which BytesServed sums, and
 * the destructor stops the process.
 */
#include "tests/support/StaticWebServer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

StaticWebServer::StaticWebServer(const QString &folder, qint64 rateLimit)
{
    const QString prefix = m_prefix.path();
    // The port is picked before the config is written because the listen directive needs it.
    const int port = UnusedPort();
    QFile config(prefix + QStringLiteral("/nginx.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return;
    const QString limit = rateLimit > 0 ? QStringLiteral("limit_rate %1;").arg(rateLimit) : QString();
    // With "daemon off" and "master_process off", nginx stays the single process QProcess started,
    // so terminate in the destructor reaches the server itself. The "bytes" log format makes each
    // access-log line just a number.
    config.write(QStringLiteral(
                     "worker_processes 1;\n"
                     "daemon off;\n"
                     "master_process off;\n"
                     "pid %1/nginx.pid;\n"
                     "error_log %1/error.log;\n"
                     "events { worker_connections 128; }\n"
                     "http {\n"
                     "  log_format bytes '$body_bytes_sent';\n"
                     "  access_log %1/access.log bytes;\n"
                     "  client_body_temp_path %1; proxy_temp_path %1; fastcgi_temp_path %1;\n"
                     "  uwsgi_temp_path %1; scgi_temp_path %1;\n"
                     "  sendfile on;\n"
                     "  server { listen 127.0.0.1:%2; root %3; %4 }\n"
                     "}\n")
                     .arg(prefix)
                     .arg(port)
                     .arg(folder, limit)
                     .toUtf8());
    config.close();
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // -p sets the prefix, -e sends early errors to the prefix before the config is read, and -c
    // names the config.
    m_process.start(QStringLiteral("nginx"), {QStringLiteral("-p"), prefix, QStringLiteral("-e"),
                                              prefix + QStringLiteral("/error.log"), QStringLiteral("-c"),
                                              config.fileName()});
    if (!m_process.waitForStarted(5000)) {
        qDebug() << "nginx did not start";
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // The port is probed for up to 5 s, each try waiting up to 200 ms, and probing stops early if
    // nginx has exited.
    while (waited.elapsed() < 5000 && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (probe.waitForConnected(200)) {
            // m_port is set only once a connection succeeds, so Url and IsRunning reflect a
            // listening server.
            m_port = port;
            return;
        }
        QThread::msleep(20);
    }
    qDebug() << "nginx is not listening on" << port;
}

StaticWebServer::~StaticWebServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // nginx gets 5 s to exit after terminate before it is killed.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QString StaticWebServer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

qint64 StaticWebServer::BytesServed() const
{
    // The whole log is read on each call; a reply still in progress is not yet logged, so it is
    // not counted.
    QFile log(m_prefix.path() + QStringLiteral("/access.log"));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = 0;
    for (const QByteArray &line : log.readAll().split('\n'))
        total += line.trimmed().toLongLong();
    return total;
}

int StaticWebServer::UnusedPort()
{
    QTcpServer server;
    // Port 0 lets the system choose; the listener closes when `server` goes out of scope, so
    // nothing listens there afterwards.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
