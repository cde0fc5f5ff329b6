/*
 * Tests CAsyncGetHttpFile against a loopback HTTP server. Data-driven rows cover reply shapes;
 * further cases cover notification order, folder creation, the Range header, refusal while
 * running, stopping, an unreachable host and in-memory bodies. Each download runs on the worker's
 * thread while the test thread polls Done() through WaitDone. RecordingDownload gathers Notify
 * codes under a mutex because they arrive from the worker. The server and temporary folder are
 * shared by every test function, so each one uses its own path and target.
 */
#include "tests/support/LoopbackHttpServer.h"
#include "updater/AsyncGetHttpFile.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

namespace {

// Keeps every notification, which the worker sends from its own thread.
class RecordingDownload : public CAsyncGetHttpFile
{
public:
    int Notify(int code) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_codes.push_back(code);
        return 1;
    }
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy is returned, so the caller reads it without holding the lock.
        return m_codes;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_codes;
};

// Polls every 10 ms and gives up after limitMs; giving up does not stop the download.
bool WaitDone(const CAsyncGetHttpFile &download, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!download.Done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// A deterministic letter pattern that is not periodic in small steps, so shifted or lost bytes
// show up; e.g. i=0 gives 'a', i=1 gives 'h', and i=13 gives (91+1)%26=14, which is 'o'.
std::string Pattern(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return body;
}

} // namespace

// The declaration lets Reply be a QTest data column.
Q_DECLARE_METATYPE(LoopbackHttpServer::Reply)

class TestAsyncGetHttpFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void download_data();
    void download();
    void notificationsInOrder();
    void missingFolderIsCreated();
    void everyStartAsksFromTheFirstByte();
    void startRefusedWhileRunningAndStopFailsIt();
    void unreachableServerFails();
    void keepsBodyInMemoryWithoutSaving();

private:
    LoopbackHttpServer m_server;
    QTemporaryDir m_dir;
};

void TestAsyncGetHttpFile::initTestCase()
{
    QVERIFY(m_server.Start());
    QVERIFY(m_dir.isValid());
}

void TestAsyncGetHttpFile::cleanupTestCase()
{
    m_server.Stop();
}

void TestAsyncGetHttpFile::download_data()
{
    QTest::addColumn<LoopbackHttpServer::Reply>("reply");
    QTest::addColumn<bool>("succeeds");

    LoopbackHttpServer::Reply reply;
    reply.body = Pattern(20000);
    QTest::newRow("200 with length") << reply << true;

    // This row reuses the previous reply, keeping its 20000-byte body, and only changes the status
    // and adds a Content-Range header that matches it.
    reply.status = 206;
    reply.headers = {"Content-Range: bytes 0-19999/20000"};
    QTest::newRow("206 accepted like 200") << reply << true;

    // Read to its end: a body cut at 4096 bytes would be a corrupt file.
    reply = LoopbackHttpServer::Reply();
    reply.body = Pattern(10000);
    reply.contentLength = false;
    QTest::newRow("no content length, ends at close") << reply << true;

    // This row keeps contentLength false and the 10000-byte body from the row above.
    reply.chunked = true;
    QTest::newRow("no content length, chunked") << reply << true;

    reply = LoopbackHttpServer::Reply();
    reply.body = std::string();
    QTest::newRow("empty body") << reply << true;

    reply = LoopbackHttpServer::Reply();
    reply.status = 500;
    reply.body = "broken";
    QTest::newRow("server error") << reply << false;

    // Only the status changes; the body stays "broken".
    reply.status = 404;
    QTest::newRow("not found") << reply << false;

    reply = LoopbackHttpServer::Reply();
    reply.body = Pattern(20000);
    reply.dropAfter = 3000;
    QTest::newRow("connection dropped") << reply << false;

    // This row keeps the 3000-byte drop and the 20000-byte body, and also sends the reply chunked.
    reply.chunked = true;
    QTest::newRow("chunked connection dropped") << reply << false;
}

void TestAsyncGetHttpFile::download()
{
    QFETCH(LoopbackHttpServer::Reply, reply);
    QFETCH(bool, succeeds);
    // Turns the data tag into a safe path part; e.g. "no content length, ends at close" becomes
    // "no-content-length-ends-at-close".
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");
    const std::string path = "/file-" + name.toStdString();
    m_server.SetReply(path, reply);
    const QString target = m_dir.filePath(QStringLiteral("out-") + name);

    RecordingDownload download;
    // substr(1) drops the leading slash, giving the same form as Base() + "progress" used below.
    QVERIFY(download.StartDownload(m_server.Base() + path.substr(1), target.toStdString()));
    QVERIFY(WaitDone(download));
    bool done = false;
    bool result = false;
    download.State(&done, &result);
    QVERIFY(done);
    QCOMPARE(result, succeeds);
    // The last notification is 1 on success and 0 on failure.
    QCOMPARE(download.Codes().back(), succeeds ? 1 : 0);
    if (succeeds) {
        QCOMPARE(ReadTestFile(target), QByteArray::fromStdString(reply.body));
        QCOMPARE(download.StatusCode(), unsigned(reply.status));
    } else {
        // A failed download must leave no file at the target.
        QVERIFY(!QFile::exists(target));
    }
}

void TestAsyncGetHttpFile::notificationsInOrder()
{
    m_server.SetFile("/progress", Pattern(50000));
    RecordingDownload download;
    QVERIFY(download.StartDownload(m_server.Base() + "progress", m_dir.filePath("progress").toStdString()));
    QVERIFY(WaitDone(download));
    const std::vector<int> codes = download.Codes();
    // At least the start code, one progress code and the end code.
    QVERIFY(codes.size() >= 3);
    QCOMPARE(codes.front(), 3);
    QCOMPARE(codes.back(), 1);
    int lastPercent = 0;
    for (std::size_t i = 1; i + 1 < codes.size(); ++i) {
        // A progress code has 2 in its low 16 bits and the percentage above them; e.g. 50% is
        // (50<<16)|2 = 3276802.
        QCOMPARE(codes[i] & 0xffff, 2);
        const int percent = codes[i] >> 16;
        QVERIFY(percent >= lastPercent);
        lastPercent = percent;
    }
    QCOMPARE(lastPercent, 100);
    // Length is the signed announced size; Received is the unsigned count of bytes actually read.
    QCOMPARE(download.Length(), 50000LL);
    QCOMPARE(download.Received(), 50000ULL);
}

void TestAsyncGetHttpFile::missingFolderIsCreated()
{
    m_server.SetFile("/nested", "content");
    const QString target = m_dir.filePath(QStringLiteral("a/b/c/file"));
    CAsyncGetHttpFile download;
    QVERIFY(download.StartDownload(m_server.Base() + "nested", target.toStdString()));
    QVERIFY(WaitDone(download));
    QVERIFY(download.Result());
    QCOMPARE(ReadTestFile(target), QByteArray("content"));

    // A folder that cannot be made (a file is in the way) fails the download.
    const QString blocked = m_dir.filePath(QStringLiteral("a/b/c/file/below"));
    // "a/b/c/file" is now a regular file, so no folder can be made below it; the same object is
    // reused after the first download finished.
    QVERIFY(download.StartDownload(m_server.Base() + "nested", blocked.toStdString()));
    QVERIFY(WaitDone(download));
    QVERIFY(!download.Result());
}

void TestAsyncGetHttpFile::everyStartAsksFromTheFirstByte()
{
    LoopbackHttpServer::Reply reply;
    reply.body = "abc";
    reply.headers = {"Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT"};
    m_server.SetReply("/range", reply);
    CAsyncGetHttpFile download;
    // The second run finds the first run's file at the target, yet it must still ask from byte 0.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(download.StartDownload(m_server.Base() + "range", m_dir.filePath("range").toStdString()));
        QVERIFY(WaitDone(download));
        QVERIFY(download.Result());
    }
    int seen = 0;
    // Requests come from every test on the shared server, so only "/range" is counted; header
    // names are looked up in lower case.
    for (const LoopbackHttpServer::Request &request : m_server.Requests()) {
        if (request.path != "/range")
            continue;
        ++seen;
        QCOMPARE(QString::fromStdString(request.headers.at("range")), QStringLiteral("bytes=0-"));
    }
    QCOMPARE(seen, 2);
    // 784887151 is 1994-11-15 08:12:31 GMT, the time sent in Last-Modified, in seconds since 1970.
    QCOMPARE(static_cast<qint64>(download.LastModified()), Q_INT64_C(784887151));
}

void TestAsyncGetHttpFile::startRefusedWhileRunningAndStopFailsIt()
{
    LoopbackHttpServer::Reply slow;
    slow.body = "late";
    // A 3000 ms delay keeps the download running past the 200 ms pause below.
    slow.delayMs = 3000;
    m_server.SetReply("/slow", slow);
    m_server.SetFile("/quick", "quick");
    CAsyncGetHttpFile download;
    const std::string target = m_dir.filePath("slow").toStdString();
    QVERIFY(download.StartDownload(m_server.Base() + "slow", target));
    QThread::msleep(200);
    // A second start is refused while the first download still runs.
    QVERIFY(!download.StartDownload(m_server.Base() + "quick", target));
    QVERIFY(!download.Done());
    download.RequestStop();
    // The 2500 ms wait is shorter than the 3000 ms delay, so Done must come from RequestStop and
    // not from the reply.
    QVERIFY(WaitDone(download, 2500));
    QVERIFY(!download.Result());
    QVERIFY(!QFile::exists(QString::fromStdString(target)));
}

void TestAsyncGetHttpFile::unreachableServerFails()
{
    // Starting and then stopping the server gives a base address with no listener.
    LoopbackHttpServer closed;
    QVERIFY(closed.Start());
    const std::string base = closed.Base();
    closed.Stop();
    CAsyncGetHttpFile download;
    QVERIFY(download.StartDownload(base + "file", m_dir.filePath("unreachable").toStdString()));
    QVERIFY(WaitDone(download));
    QVERIFY(!download.Result());
}

void TestAsyncGetHttpFile::keepsBodyInMemoryWithoutSaving()
{
    m_server.SetFile("/memory", "in memory");
    CAsyncGetHttpFile download;
    // With saving turned off before the start, the body stays in Body() and the target is never
    // created.
    download.SetSaveToFile(false);
    const QString target = m_dir.filePath("memory");
    QVERIFY(download.StartDownload(m_server.Base() + "memory", target.toStdString()));
    QVERIFY(WaitDone(download));
    QVERIFY(download.Result());
    QCOMPARE(QByteArray::fromStdString(download.Body()), QByteArray("in memory"));
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(TestAsyncGetHttpFile)
#include "tst_asyncgethttpfile.moc"
