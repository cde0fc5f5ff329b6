// The demo server under hostile or heavy use: connections that say nothing or
// dribble their headers must not hold up other students, a whole class
// logging in at once gets through, and a Range header with thousands of
// pieces does not turn a small file into a huge reply.

#include "tests/support/SchoolRequest.h"
#include "tests/support/DemoServer.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace SchoolRequest;

namespace
{

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on its own connection; the whole answer (head and body), or
// empty when nothing came back within the limit.
QByteArray RawExchange(int port, const QByteArray &request, int limitMs = 60000)
{
    const int fd = Connect(port);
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
    void silentAndDribblingConnectionsDoNotHoldUpALogin();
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

void TestServerLimits::silentAndDribblingConnectionsDoNotHoldUpALogin()
{
    // Sixteen connections that never send a byte, and sixteen that send one
    // byte of a request line every half second: the latter keep their workers
    // busy for as long as they dribble, so the login below is answered only
    // when the server has workers to spare, however long the test waits.
    std::vector<int> silent;
    std::vector<int> dribbling;
    for (int i = 0; i < 16; ++i) {
        silent.push_back(Connect(m_port));
        dribbling.push_back(Connect(m_port));
        QVERIFY(silent.back() >= 0 && dribbling.back() >= 0);
    }
    std::atomic<bool> dribble { true };
    std::thread dribbler([&] {
        const QByteArray line = "GET /Open/UserLogin/?token=";
        for (int i = 0; dribble; ++i) {
            for (int fd : dribbling)
                ::send(fd, line.constData() + (i % line.size()), 1, MSG_NOSIGNAL);
            for (int wait = 0; wait < 10 && dribble; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    int status = 0;
    QString error;
    // Well under the stall the old limits gave (30 s for silent connections,
    // no end for dribbling ones) and far above a login's normal time.
    const QByteArray body = Get(m_server.baseUrl() + loginPath().mid(1), &status, &error, 20000);
    dribble = false;
    dribbler.join();
    for (int fd : silent)
        ::close(fd);
    for (int fd : dribbling)
        ::close(fd);
    QVERIFY2(status == 200, qPrintable(error));
    QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("Code")).toString(),
        QStringLiteral("200"));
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
