// The demo server under hostile or heavy use: connections that say nothing or
// dribble their headers must not hold up other students, huge request bodies
// neither fill its memory nor get in, a whole class logging in at once gets
// through, a NUL in a path is refused rather than cut, and a Range header
// with thousands of pieces does not turn a small file into a huge reply.

#include "tests/support/SchoolRequest.h"
#include "tests/support/DemoServer.h"
#include "tests/support/HostileClients.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace SchoolRequest;

namespace
{

// One request on its own connection; the whole answer (head and body), or
// empty when nothing came back within the limit.
QByteArray RawExchange(int port, const QByteArray &request, int limitMs = 60000)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return QByteArray();
    QByteArray answer;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[16384];
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            pollfd readable { fd, POLLIN, 0 };
            if (::poll(&readable, 1, 200) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, int(n));
        }
    }
    ::close(fd);
    return answer;
}

QByteArray GetRequest(const QString &pathAndQuery, const QByteArray &extraHeaders = QByteArray())
{
    return "GET " + pathAndQuery.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        + extraHeaders + "\r\n";
}

} // namespace

class TestServerLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileConnectionsDoNotHoldUpALogin_data();
    void hostileConnectionsDoNotHoldUpALogin();
    void largeBodiesAreRefused_data();
    void largeBodiesAreRefused();
    void nulInAPathIsRefused_data();
    void nulInAPathIsRefused();
    void wholeClassLogsInAtOnce();
    void manyRangePiecesAreRefused_data();
    void manyRangePiecesAreRefused();

private:
    QString loginPath() const;

    DemoServer m_server;
    int m_port = 0;
};

void TestServerLimits::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    m_port = QUrl(m_server.baseUrl()).port();
    QVERIFY(m_port > 0);
}

QString TestServerLimits::loginPath() const
{
    const DemoServer::Student student = m_server.student(0);
    const QString address = Address(m_server.baseUrl(), QStringLiteral("Open"), QStringLiteral("UserLogin"),
        Common(student.code, student.password));
    return address.mid(m_server.baseUrl().size() - 1);
}

void TestServerLimits::hostileConnectionsDoNotHoldUpALogin_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<int>("dripping");
    QTest::newRow("200 silent") << 200 << 0;
    QTest::newRow("80 dripping header lines") << 0 << 80;
    QTest::newRow("200 silent and 80 dripping") << 200 << 80;
}

void TestServerLimits::hostileConnectionsDoNotHoldUpALogin()
{
    QFETCH(int, silent);
    QFETCH(int, dripping);
    // Held for longer than the server gives a request head, so the server
    // closes them and they come back, as an attacker renews them.
    HostileClients hostile(m_port);
    hostile.HoldSilent(silent);
    hostile.HoldDripping(dripping);
    QCOMPARE(hostile.Unopened(), 0);

    QList<qint64> latencies;
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 13000) {
        int status = 0;
        QString error;
        QElapsedTimer clock;
        clock.start();
        // Far above a login's normal time: the figures come from the printed
        // latencies and the benchmark, not from this limit.
        const QByteArray body = Get(m_server.baseUrl() + loginPath().mid(1), &status, &error, 20000);
        latencies << clock.elapsed();
        QVERIFY2(status == 200, qPrintable(QStringLiteral("login %1 after %2 ms: %3")
                                               .arg(latencies.size())
                                               .arg(held.elapsed())
                                               .arg(error)));
        QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("Code")).toString(),
            QStringLiteral("200"));
        QTest::qWait(250);
    }
    hostile.Stop();
    std::sort(latencies.begin(), latencies.end());
    qInfo("%d logins, median %lld ms, slowest %lld ms; the server closed %d held connections",
        int(latencies.size()), latencies.at(latencies.size() / 2), latencies.last(), hostile.ClosedByServer());
    // Dripping heads are cut off by the server, not left to drip for ever.
    if (dripping > 0)
        QVERIFY(hostile.ClosedByServer() >= dripping);
}

void TestServerLimits::largeBodiesAreRefused_data()
{
    QTest::addColumn<QString>("where"); // "school" or "files"
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("chunked");
    const QString login = QStringLiteral("LOGIN");
    QTest::newRow("login, length declared") << "school" << login << false;
    QTest::newRow("login, chunked") << "school" << login << true;
    QTest::newRow("page") << "school" << "/html/Home/index" << false;
    QTest::newRow("unknown address, chunked") << "school" << "/no/such/place" << true;
    QTest::newRow("update file") << "school" << "/update/ver.ini" << false;
    QTest::newRow("file server video") << "files" << "/video/10001.mp4" << false;
    QTest::newRow("file server, chunked") << "files" << "/seed/10001.torrent" << true;
}

void TestServerLimits::largeBodiesAreRefused()
{
    QFETCH(QString, where);
    QFETCH(QString, target);
    QFETCH(bool, chunked);
    const int port = where == QStringLiteral("files") ? QUrl(m_server.filesBaseUrl()).port() : m_port;
    const QByteArray path = target == QStringLiteral("LOGIN") ? loginPath().toLatin1() : target.toLatin1();
    const qint64 baseline = HostileClients::TreeResidentBytes(m_server.processId());
    QVERIFY(baseline > 0);

    const int senders = 8;
    const qint64 bodyBytes = 100LL << 20;
    std::vector<HostileClients::BodyResult> results(senders);
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i) {
        threads.emplace_back([&, i] {
            results[size_t(i)] = HostileClients::SendBody(port, path, bodyBytes, chunked, 60000);
            ++done;
        });
    }
    qint64 peak = baseline;
    while (done < senders) {
        peak = qMax(peak, HostileClients::TreeResidentBytes(m_server.processId()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto &thread : threads)
        thread.join();
    qint64 mostSent = 0;
    for (const auto &result : results) {
        // The file server takes no body at all: a body sent in chunks, whose
        // size is not known up front, gets 405 (POST not allowed) there before
        // it is read.
        const bool refused = result.status == 413 || (result.status == 0 && result.closed)
            || (where == QStringLiteral("files") && chunked && result.status == 405);
        QVERIFY2(refused,
            qPrintable(QStringLiteral("status %1, closed %2, %3 bytes sent")
                           .arg(result.status)
                           .arg(result.closed)
                           .arg(result.sent)));
        mostSent = qMax(mostSent, result.sent);
    }
    const qint64 growth = peak - baseline;
    qInfo("school's processes grew by %.1f MB at most (from %.1f MB); a sender got %.1f MB through at most",
        growth / 1e6, baseline / 1e6, mostSent / 1e6);
    QVERIFY2(growth < 200LL * 1000 * 1000, qPrintable(QString::number(growth)));
    // The school still answers.
    int status = 0;
    Get(m_server.baseUrl() + loginPath().mid(1), &status);
    QCOMPARE(status, 200);
}

void TestServerLimits::nulInAPathIsRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("encoded NUL in an update file") << QByteArray("/update/ver.ini%00.txt");
    QTest::newRow("encoded NUL in a page") << QByteArray("/html/Home/index%00/x");
    QTest::newRow("encoded NUL in an action") << QByteArray("/Open/UserLogin%00/");
}

void TestServerLimits::nulInAPathIsRefused()
{
    QFETCH(QByteArray, path);
    const QByteArray answer = RawExchange(m_port, GetRequest(QString::fromLatin1(path)), 20000);
    QVERIFY2(answer.startsWith("HTTP/1.1 400") || answer.startsWith("HTTP/1.1 404"), answer.left(200).constData());
    // Never the file the name would be cut down to.
    QVERIFY(!answer.contains("VERSION="));
}

void TestServerLimits::wholeClassLogsInAtOnce()
{
    const QByteArray request = GetRequest(loginPath());
    const int students = 500;
    std::vector<QByteArray> answers(students);
    std::vector<std::thread> threads;
    for (int i = 0; i < students; ++i)
        threads.emplace_back([&, i] { answers[size_t(i)] = RawExchange(m_port, request, 120000); });
    for (auto &thread : threads)
        thread.join();
    int answered = 0;
    for (const QByteArray &answer : answers) {
        if (answer.startsWith("HTTP/1.1 200") && answer.contains("\"Code\":\"200\""))
            ++answered;
    }
    QCOMPARE(answered, students);
}

void TestServerLimits::manyRangePiecesAreRefused_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("status");
    QTest::newRow("one range") << 1 << 206;
    QTest::newRow("a few ranges") << 3 << 206;
    QTest::newRow("nineteen hundred ranges") << 1900 << 416;
}

void TestServerLimits::manyRangePiecesAreRefused()
{
    QFETCH(int, pieces);
    QFETCH(int, status);
    QByteArray ranges = "Range: bytes=";
    for (int i = 0; i < pieces; ++i)
        ranges += (i ? "," : "") + (i < 20 ? QByteArray::number(i) + "-" + QByteArray::number(i + 1) : "0-0");
    const QByteArray answer = RawExchange(m_port, GetRequest(QStringLiteral("/update/ver.ini"), ranges + "\r\n"));
    QVERIFY(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)));
    // Never more than a few hundred bytes for a file of a few dozen.
    QVERIFY2(answer.size() < 4096, qPrintable(QString::number(answer.size())));
}

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_serverlimits.moc"
