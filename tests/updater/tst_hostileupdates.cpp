// Hostile update servers against the updater library: huge announced lengths,
// endless bodies, giant version files, silence and cut bodies. Each is a
// failed download or check that keeps memory bounded, leaves every file as
// it was (no half-written updater, no stale server.ini) and the host running.

#include "tests/support/TestFiles.h"
#include "tests/support/LoopbackHttpServer.h"
#include "updater/AsyncGetHttpFile.h"
#include "updater/UpkeeperTesting.h"
#include "updater/VersionCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// The process's peak resident size so far, in bytes (0 when unknown).
qint64 PeakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

bool WaitDone(const CAsyncGetHttpFile &download)
{
    // Generous: every hostile reply here ends within a few seconds of limits.
    QElapsedTimer timer;
    timer.start();
    while (!download.Done()) {
        if (timer.elapsed() > 90000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

LoopbackHttpServer::Reply Announcing(const std::string &length, const std::string &body)
{
    LoopbackHttpServer::Reply reply;
    reply.contentLength = false;
    reply.headers = { "Content-Length: " + length };
    reply.body = body;
    return reply;
}

const qint64 kMemoryAllowance = 96LL * 1024 * 1024;
const unsigned long long kTestDownloadLimit = 2ULL * 1024 * 1024;

} // namespace

Q_DECLARE_METATYPE(LoopbackHttpServer::Reply)

class TestHostileUpdates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void downloadRefused_data();
    void downloadRefused();
    void versionCheckFails_data();
    void versionCheckFails();

private:
    void addHostileRows(bool versionFile);

    LoopbackHttpServer m_server;
    QTemporaryDir m_dir;
    qint64 m_peakAtStart = 0;
};

void TestHostileUpdates::initTestCase()
{
    QVERIFY(m_server.Start());
    QVERIFY(m_dir.isValid());
    // The 120 s limits of the version fetch, shortened for silent servers.
    UpkeeperTesting::SetVersionFetchLimitMs(1500);
    m_peakAtStart = PeakResidentBytes();
}

void TestHostileUpdates::cleanupTestCase()
{
    UpkeeperTesting::Reset();
    m_server.Stop();
}

void TestHostileUpdates::addHostileRows(bool versionFile)
{
    QTest::addColumn<LoopbackHttpServer::Reply>("reply");

    const std::string start = versionFile ? "[update]\nVERSION=9\nupdateFile=\n" : "\x7f" "ELF";
    QTest::newRow("a hundred terabytes announced") << Announcing("100000000000000", start);
    QTest::newRow("more than 2^64 announced") << Announcing("99999999999999999999999", start);

    LoopbackHttpServer::Reply endless;
    endless.body = start;
    endless.contentLength = false;
    endless.streamBytes = std::string::npos;
    QTest::newRow("endless body") << endless;
    endless.chunked = true;
    endless.streamBytes = 0;
    endless.body = start + std::string(versionFile ? 200 * 1024 : 3 * 1024 * 1024, '\n');
    QTest::newRow("chunked body over the limit") << endless;

    // Honest about its size, which is too large to take.
    LoopbackHttpServer::Reply giant = Announcing(
        std::to_string(start.size() + (versionFile ? 1024ULL * 1024 * 1024 : 16ULL * 1024 * 1024)), start);
    giant.streamBytes = versionFile ? 1024ULL * 1024 * 1024 : 16ULL * 1024 * 1024;
    QTest::newRow(versionFile ? "1 GiB version file" : "program over the limit") << giant;

    LoopbackHttpServer::Reply silent;
    silent.silent = true;
    QTest::newRow("silence") << silent;

    LoopbackHttpServer::Reply truncated;
    truncated.body = start + std::string(30000, '\n');
    truncated.dropAfter = 1000;
    QTest::newRow("truncated body") << truncated;
}

void TestHostileUpdates::downloadRefused_data()
{
    addHostileRows(false);
}

void TestHostileUpdates::downloadRefused()
{
    QFETCH(LoopbackHttpServer::Reply, reply);
    m_server.SetReply("/Updater", reply);
    const QString folder = m_dir.filePath(QStringLiteral("download-") + QString::number(qHash(QTest::currentDataTag())));
    const QString target = folder + QStringLiteral("/Updater");
    // The updater program already on the machine must survive a bad download.
    QVERIFY(WriteTestFile(target, "the updater that works"));

    CAsyncGetHttpFile download;
    download.SetMaxBytes(kTestDownloadLimit);
    download.SetStallLimitSeconds(2);
    QVERIFY(download.StartDownload(m_server.Base() + "Updater", target.toStdString()));
    QVERIFY(WaitDone(download));
    QVERIFY(!download.Result());
    download.Join();

    QCOMPARE(ReadTestFile(target), QByteArray("the updater that works"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Updater") });
    QVERIFY2(PeakResidentBytes() - m_peakAtStart < kMemoryAllowance,
        qPrintable(QStringLiteral("peak grew by %1 bytes").arg(PeakResidentBytes() - m_peakAtStart)));
}

void TestHostileUpdates::versionCheckFails_data()
{
    addHostileRows(true);

    // A version too long for any number is not the newest version of all.
    LoopbackHttpServer::Reply tooLong;
    tooLong.body = "[update]\nVERSION=1234567890123456789012345678901234567890\nupdateFile=\n";
    QTest::newRow("VERSION of 40 digits") << tooLong;
}

void TestHostileUpdates::versionCheckFails()
{
    QFETCH(LoopbackHttpServer::Reply, reply);
    m_server.SetReply("/update/ver.ini", reply);
    const QString config = m_dir.filePath(QStringLiteral("cfg-") + QString::number(qHash(QTest::currentDataTag()))) + QLatin1Char('/');
    const QByteArray local = "[update]\nVERSION=3\nupdateFile=\n";
    QVERIFY(WriteTestFile(config + QStringLiteral("ver.ini"), local));

    const VersionCheckResult result
        = RunVersionCheck(config.toStdString(), m_server.Base() + "update/ver.ini");
    QVERIFY(!result.available);
    QVERIFY(!result.upToDate); // a failed check: the next one comes soon, not in a day
    QCOMPARE(ReadTestFile(config + QStringLiteral("ver.ini")), local);
    const QStringList left = QDir(config).entryList(QDir::Files | QDir::Hidden);
    if (QByteArray(QTest::currentDataTag()).startsWith("VERSION"))
        QCOMPARE(left, (QStringList { QStringLiteral("server.ini"), QStringLiteral("ver.ini") }));
    else
        QCOMPARE(left, QStringList { QStringLiteral("ver.ini") });
    QVERIFY2(PeakResidentBytes() - m_peakAtStart < kMemoryAllowance,
        qPrintable(QStringLiteral("peak grew by %1 bytes").arg(PeakResidentBytes() - m_peakAtStart)));
}

QTEST_GUILESS_MAIN(TestHostileUpdates)
#include "tst_hostileupdates.moc"
