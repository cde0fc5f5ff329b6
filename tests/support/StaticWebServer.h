#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A plain nginx on a free loopback port serving a folder, the way the school
// serves its video files and web seeds; it logs every reply so that a test
// can tell how many bytes it sent.
class StaticWebServer
{
public:
    // `rateLimit` in bytes per second per connection, 0 for none.
    explicit StaticWebServer(const QString &folder, qint64 rateLimit = 0);
    ~StaticWebServer();

    bool IsRunning() const { return m_port != 0; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>/" + path
    QString Url(const QString &path) const;

    // Body bytes of all replies so far (the log is written as each ends).
    qint64 BytesServed() const;

    // A port nobody listens on, for web seeds that must fail.
    static int UnusedPort();

private:
    QTemporaryDir m_prefix;
    QProcess m_process;
    int m_port = 0;
};
