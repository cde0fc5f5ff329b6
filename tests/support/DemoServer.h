#pragma once

#include <QJsonObject>
#include <QList>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrlQuery>

class QProcess;

// Runs the demo school server for a test: `vantro-demo-server --port 0
// --content <folder>` on a free loopback port, with a temporary content folder
// unless one is given. The destructor stops it (SIGTERM, then waits).
//
//     DemoServer server;
//     QVERIFY2(server.start(), qPrintable(server.errorText()));
//     qputenv("VANTRO_SERVER", server.baseUrl().toUtf8());
class DemoServer
{
public:
    struct Student {
        QString code;
        QString password;
        QString mobile;
        QString name;
    };

    // An empty `contentDir` means a fresh temporary folder (removed at the end).
    explicit DemoServer(const QString &contentDir = QString());
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    // Starts the server with optional extra arguments (for example
    // {"--big-video", "64"} or {"--fault", "GetVideo=code:500"}) and waits until
    // it is ready. False with errorText() when it did not start.
    bool start(const QStringList &extraArguments = QStringList(), int timeoutMs = 60000);
    void stop();
    bool isRunning() const;

    QString errorText() const { return m_error; }
    // The server's process (its nginx and tracker run below it); 0 when not running.
    qint64 processId() const;
    // Everything the server printed so far.
    QString output() const;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/": the client's server base address.
    QString baseUrl() const;
    // The nginx file server's base address (videos, seed files, pictures).
    QString filesBaseUrl() const { return m_filesBaseUrl; }
    QString contentDir() const { return m_contentDir; }
    // The classroom tracker's announce address; empty when it runs without.
    QString announceUrl() const { return m_announceUrl; }
    // Body bytes the file server sent of a video so far, to every client or
    // to the one at `clientAddress` (nginx's access log).
    qint64 videoBytesServed(const QString &videoId, const QString &clientAddress = QString()) const;

    // The demo students printed at start; the first has watch records.
    QList<Student> students() const { return m_students; }
    Student student(int index = 0) const { return m_students.value(index); }

    // The request log: one object per request to "Open/..." or "html/..." with
    // "area", "action", "params" (the decoded token), "code" and "message".
    QList<QJsonObject> requestLog() const;
    QList<QJsonObject> requestLog(const QString &action) const;
    void clearRequestLog();

    // The control address: faults per action ("*" for all), for example
    // setFault("GetVideo", "code:500:服务器错误"), setFault("UserLogin", "delay:3000"),
    // setFault("GetClassList", "close"), setFault("GetVideoRecord", "malformed,times:1");
    // an empty rule removes the action's fault.
    bool setFault(const QString &action, const QString &rule);
    // Per-connection rate limit for videos (0: none) and videos that stop after
    // a number of bytes.
    bool setVideoLimits(qint64 bytesPerSecond, const QList<QPair<QString, qint64>> &cuts = {});
    // Removes every fault and video limit.
    bool clearFaults();
    // GET <base>control/<command>?<query>; the reply's JSON, or an empty object.
    QJsonObject control(const QString &command, const QUrlQuery &query = QUrlQuery());

private:
    bool readBanner(int timeoutMs);

    QScopedPointer<QTemporaryDir> m_temporary;
    QString m_contentDir;
    QString m_outputPath;
    QScopedPointer<QProcess> m_process;
    QString m_error;
    int m_port = 0;
    QString m_filesBaseUrl;
    QString m_announceUrl;
    QList<Student> m_students;
};
