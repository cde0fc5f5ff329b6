#include "tests/support/StoredVideoRow.h"
#include "core/AppValues.h"
#include "store/SharedStore.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QtTest>

namespace {
const QString kVideo = QStringLiteral("90001");

QByteArray md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}
} // namespace

// The real program runs its download engine from the login on: a video a
// page queued before the client ended is fetched at the next start, and a
// download cut off by the client's end continues at the start after that.
class TestEngineStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interruptedDownloadResumesAfterRestart();

private:
    void startClient();
    void killClient();
    QString videoFolder() const { return m_env.path(QStringLiteral("videos")); }
    // Body bytes the file server sent for the video so far.
    qint64 videoBytesServed() const;

    TestEnvironment m_env;
    DemoServer m_server;
    QScopedPointer<QProcess> m_client;
};

void TestEngineStartup::initTestCase()
{
    QVERIFY2(m_server.start({QStringLiteral("--big-video"), QStringLiteral("6")}), qPrintable(m_server.errorText()));
    const DemoServer::Student student = m_server.student(0);
    // What an earlier login of this student left: automatic login, the
    // video folder, and a video a page queued just before the client ended.
    SetSharedValue("lastLoginUser", student.code);
    SetSharedValue("password", student.password);
    SetSharedValue("remenberPwd", true);
    SetSharedValue("autoLogin", true);
    TestEnvironment::UseUser(student.code);
    SetUserValue(QStringLiteral("settings_cachepath"), videoFolder());
    UpdateVideo(kVideo,
                {{"status", 0}, {"pause", false}, {"waiting", false}, {"uploaded", true},
                 {"title", QStringLiteral("big lesson")}, {"downtime", QDateTime::currentDateTime()}},
                true);
}

void TestEngineStartup::startClient()
{
    m_client.reset(new QProcess);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("VANTRO_SERVER", m_server.baseUrl());
    variables.insert("HOME", m_env.root());
    // Its own single-instance segment, apart from any other client running here.
    variables.insert("TMPDIR", m_env.root());
    m_client->setProcessEnvironment(variables);
    m_client->setWorkingDirectory(m_env.root());
    m_client->setProcessChannelMode(QProcess::MergedChannels);
    m_client->setStandardOutputFile(m_env.path("client.log"), QIODevice::Append);
    m_client->start(QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro"), QStringList());
    QVERIFY(m_client->waitForStarted());
}

void TestEngineStartup::killClient()
{
    m_client->kill();
    QVERIFY(m_client->waitForFinished(10000));
}

qint64 TestEngineStartup::videoBytesServed() const
{
    const QRegularExpression line(QStringLiteral("\"GET /video/%1\\.mp4 [^\"]*\" \\d+ (\\d+)").arg(kVideo));
    qint64 total = 0;
    auto matches = line.globalMatch(QString::fromUtf8(ReadTestFile(m_server.contentDir() + "/nginx/access.log")));
    while (matches.hasNext())
        total += matches.next().captured(1).toLongLong();
    return total;
}

void TestEngineStartup::interruptedDownloadResumesAfterRestart()
{
    const QString serverFile = m_server.contentDir() + "/www/video/" + kVideo + ".mp4";
    // Slow enough that the first run is cut off in the middle.
    QVERIFY(m_server.setVideoLimits(300000));

    startClient();
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog("GetVideo").isEmpty(), 60000);
    QCOMPARE(m_server.requestLog("GetVideo").first().value("params").toObject().value("vid").toString(), kVideo);
    // The school makes its lesson files when first asked.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(serverFile).size() >= 6 * 1048576LL, 60000);
    const qint64 size = QFileInfo(serverFile).size();
    QTRY_VERIFY_WITH_TIMEOUT(StoredVideoRow(kVideo).value("downsize").toLongLong() > 0, 60000);
    const QVariantMap during = StoredVideoRow(kVideo);
    QCOMPARE(during.value("status").toInt(), 4);
    QVERIFY(during.value("downsize").toLongLong() < size);
    QTRY_VERIFY_WITH_TIMEOUT(StoredVideoRow(kVideo).value("downsize").toLongLong() >= size / 4, 60000);
    killClient();
    const QVariantMap cut = StoredVideoRow(kVideo);
    QVERIFY2(cut.value("status").toInt() == 4, "the first run finished before it was cut off");
    // The file server logs a request when its connection ends: let the
    // killed client's requests reach the log before counting.
    QTRY_VERIFY_WITH_TIMEOUT(videoBytesServed() >= cut.value("downsize").toLongLong(), 30000);
    QTest::qWait(2000);
    const qint64 servedBefore = videoBytesServed();

    QVERIFY(m_server.clearFaults());
    m_server.clearRequestLog();
    startClient();
    QTRY_COMPARE_WITH_TIMEOUT(StoredVideoRow(kVideo).value("status").toInt(), 6, 120000);
    const QVariantMap done = StoredVideoRow(kVideo);
    QCOMPARE(done.value("downsize").toLongLong(), size);
    const QString local = videoFolder() + '/' + done.value("videopath").toString();
    QCOMPARE(md5Of(local), md5Of(serverFile));
    // It went on from its stored seed and the part already on disk.
    QCOMPARE(m_server.requestLog("GetVideo").size(), 0);
    QVERIFY2(videoBytesServed() - servedBefore < size,
             qPrintable(QString("second run fetched %1 of %2 bytes").arg(videoBytesServed() - servedBefore).arg(size)));
    killClient();
}

QTEST_GUILESS_MAIN(TestEngineStartup)
#include "tst_enginestartup.moc"
