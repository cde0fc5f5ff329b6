/*
 * Starts the demo server as a child process and learns its port, file server, tracker and students
 * by polling the output file it writes until a "Ready." line appears. It stops the server with
 * SIGTERM, and kills it if that fails. While the server runs, tests read its JSON request log and
 * nginx access log from the content folder, and change its faults through blocking GET requests to
 * its control address. start must succeed before baseUrl, control and the setters can reach a
 * server.
 */
#include "tests/support/DemoServer.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>

namespace
{

// The server must not outlive a test that crashes.
class ServerProcess : public QProcess
{
protected:
    // Runs in the child between fork and exec; the kernel then sends the child SIGTERM once its
    // parent dies.
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// The path is fixed at build time by VANTRO_BINARY_DIR, so the server must have been built into
// that tree.
QString ServerProgram() { return QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro-demo-server"); }

} // namespace

DemoServer::DemoServer(const QString &contentDir)
    : m_contentDir(contentDir)
{
    // The content then goes into a "content" subfolder of a temporary folder that m_temporary
    // deletes along with this object; start creates the subfolder.
    if (m_contentDir.isEmpty()) {
        m_temporary.reset(new QTemporaryDir());
        m_contentDir = m_temporary->path() + QStringLiteral("/content");
    }
}

DemoServer::~DemoServer() { stop(); }

bool DemoServer::start(const QStringList &extraArguments, int timeoutMs)
{
    // Stopping first lets start be called again while a server runs, and the reset keeps a failed
    // start from reporting an earlier run's port or students.
    stop();
    m_error.clear();
    m_students.clear();
    m_port = 0;
    QDir().mkpath(m_contentDir);
    // Output goes to a file, not a pipe: nobody has to drain it while a test runs.
    m_outputPath = m_contentDir + QStringLiteral("/server-output.txt");
    QFile::remove(m_outputPath);
    m_process.reset(new ServerProcess());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_outputPath);
    // Port 0 lets the server take any free port; the real port is read back from its banner.
    QStringList arguments
        = { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--content"), m_contentDir };
    arguments += extraArguments;
    m_process->start(ServerProgram(), arguments);
    // Only the launch is awaited here, for up to 10 s; readiness is awaited separately within
    // timeoutMs.
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(ServerProgram(), m_process->errorString());
        m_process.reset();
        return false;
    }
    if (!readBanner(timeoutMs)) {
        // Logs what the server printed, then stops it so that a half-started server is not left
        // running.
        qDebug() << "demo server did not start:" << m_error << output();
        stop();
        return false;
    }
    return true;
}

bool DemoServer::readBanner(int timeoutMs)
{
    static const QRegularExpression address(
        QStringLiteral("^Demo school server: http://127\\.0\\.0\\.1:(\\d+)/"));
    static const QRegularExpression files(QStringLiteral("^File server \\(nginx\\): (\\S+)"));
    static const QRegularExpression tracker(QStringLiteral("^Tracker \\(opentracker\\): (\\S+)"));
    static const QRegularExpression student(
        QStringLiteral("^Student: (\\S+) password (\\S+) mobile (\\S+) name (\\S+)"));
    m_announceUrl.clear();
    QElapsedTimer clock;
    clock.start();
    // Re-reads the whole output file on each pass and parses nothing until a line that is exactly
    // "Ready." appears, so the banner is complete when it is read.
    while (clock.elapsed() < timeoutMs) {
        const QStringList lines = output().split(QLatin1Char('\n'));
        if (lines.contains(QStringLiteral("Ready."))) {
            for (const QString &line : lines) {
                QRegularExpressionMatch match = address.match(line);
                if (match.hasMatch())
                    m_port = match.captured(1).toInt();
                match = files.match(line);
                if (match.hasMatch())
                    m_filesBaseUrl = match.captured(1);
                match = tracker.match(line);
                if (match.hasMatch())
                    m_announceUrl = match.captured(1);
                match = student.match(line);
                if (match.hasMatch())
                    m_students.append(
                        { match.captured(1), match.captured(2), match.captured(3), match.captured(4) });
            }
            // Only the address line is required; without a tracker line, announceUrl stays empty.
            if (m_port <= 0)
                m_error = QStringLiteral("no address in the server's output");
            return m_port > 0;
        }
        // Also notices when the server has ended (no event loop runs here).
        if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(20)) {
            m_error = QStringLiteral("the server ended: %1").arg(output().trimmed());
            return false;
        }
    }
    m_error = QStringLiteral("the server was not ready after %1 ms").arg(timeoutMs);
    return false;
}

void DemoServer::stop()
{
    if (!m_process)
        return;
    // SIGTERM first, with up to 15 s to end, then SIGKILL with 5 more seconds.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            qDebug() << "demo server did not stop on SIGTERM; killing it";
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Once the QProcess is deleted, processId reports 0 and isRunning reports false.
    m_process.reset();
}

qint64 DemoServer::processId() const { return m_process ? m_process->processId() : 0; }

bool DemoServer::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

// Reads the file afresh on each call; the result is empty when the file cannot be opened, for
// example before the first start.
QString DemoServer::output() const
{
    QFile file(m_outputPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString DemoServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

QList<QJsonObject> DemoServer::requestLog() const
{
    QList<QJsonObject> entries;
    QFile file(m_contentDir + QStringLiteral("/requests.log"));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // The log holds one JSON object per line. Blank lines, such as the one after the final
    // newline, are skipped, and any line that is not an object is logged and dropped.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            entries.append(document.object());
        else
            qDebug() << "unreadable request log line:" << line;
    }
    return entries;
}

QList<QJsonObject> DemoServer::requestLog(const QString &action) const
{
    QList<QJsonObject> entries;
    for (const QJsonObject &entry : requestLog()) {
        if (entry.value(QStringLiteral("action")).toString() == action)
            entries.append(entry);
    }
    return entries;
}

void DemoServer::clearRequestLog()
{
    // The server appends (O_APPEND), so emptying the file in place is safe.
    QFile file(m_contentDir + QStringLiteral("/requests.log"));
    // A missing file counts as already empty.
    if (file.exists() && !file.resize(0))
        qDebug() << "cannot empty the request log";
}

QJsonObject DemoServer::control(const QString &command, const QUrlQuery &query)
{
    QUrl url(baseUrl() + QStringLiteral("control/") + command);
    url.setQuery(query);
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer caps the wait at 15 s. A reply still unfinished then is aborted and gives an empty
    // body, which parses to an empty object whose "ok" is false, so the failure is logged.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    if (!reply->isFinished())
        reply->abort();
    delete reply;
    const QJsonObject result = QJsonDocument::fromJson(body).object();
    if (!result.value(QStringLiteral("ok")).toBool())
        qDebug() << "demo server control" << command << "failed:" << body;
    return result;
}

bool DemoServer::setFault(const QString &action, const QString &rule)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), action);
    query.addQueryItem(QStringLiteral("rule"), rule);
    // True only when the server's reply carries "ok": true.
    return control(QStringLiteral("fault"), query).value(QStringLiteral("ok")).toBool();
}

bool DemoServer::setVideoLimits(qint64 bytesPerSecond, const QList<QPair<QString, qint64>> &cuts)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("rate"), QString::number(bytesPerSecond));
    // Each cut becomes its own "cut" item; for example, ("video1", 1048576) gives
    // cut=video1:1048576.
    for (const auto &cut : cuts)
        query.addQueryItem(QStringLiteral("cut"), cut.first + QLatin1Char(':') + QString::number(cut.second));
    return control(QStringLiteral("files"), query).value(QStringLiteral("ok")).toBool();
}

bool DemoServer::clearFaults()
{
    return control(QStringLiteral("clear")).value(QStringLiteral("ok")).toBool();
}

qint64 DemoServer::videoBytesServed(const QString &videoId, const QString &clientAddress) const
{
    // The file server's combined log: <client> - - [time] "GET /video/<id>.mp4 HTTP/1.1" <status> <bytes>
    const QString client = clientAddress.isEmpty() ? QStringLiteral("\\S+") : QRegularExpression::escape(clientAddress);
    const QRegularExpression line(
        QStringLiteral("^%1 .*\"GET /+video/%2\\.mp4 [^\"]*\" \\d+ (\\d+)")
            .arg(client, QRegularExpression::escape(videoId)),
        QRegularExpression::MultilineOption);
    QFile log(m_contentDir + QStringLiteral("/nginx/access.log"));
    // A log that does not exist yet means nothing has been served, so the result is 0.
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = 0;
    auto matches = line.globalMatch(QString::fromUtf8(log.readAll()));
    while (matches.hasNext())
        total += matches.next().captured(1).toLongLong();
    return total;
}
