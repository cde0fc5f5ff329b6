#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "download/peer/PeerSession.h"
#include "store/ClassRecords.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoStatus.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/DemoStudent.h"
#include "tests/support/StoredVideoRow.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kLesson = QStringLiteral("90001");
constexpr qint64 kLessonBytes = 8 * 1024 * 1024;

int statusOf(const QString &videoId)
{
    const QVariantMap row = StoredVideoRow(videoId);
    return row.isEmpty() ? -1 : row.value(QStringLiteral("status")).toInt();
}
} // namespace

// A student's client that finished a lesson keeps seeding it for a while
// (the download queue's countdown); a classmate who starts later finds it
// through the school's tracker and fetches from it instead of the school.
class TestClassroomSeeding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void finishedLessonSeedsForLaterClassmate();

private:
    QString videoFolder() const { return m_env.path(QStringLiteral("videos")); }

    TestEnvironment m_env;
    DemoServer m_server;
};

void TestClassroomSeeding::initTestCase()
{
    QVERIFY2(m_server.start({"--big-video", "8", "--uplink", "4000000", "--uplink-connections", "1"}),
             qPrintable(m_server.errorText()));
    QVERIFY(!m_server.announceUrl().isEmpty());
    QVERIFY(SignInDemoStudent(m_server, videoFolder()));
}

void TestClassroomSeeding::finishedLessonSeedsForLaterClassmate()
{
    DownloadQueue queue;
    queue.AddDownload(kLesson, QStringLiteral("big"));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(kLesson), int(VideoStatus::Complete), 180000);
    // nginx writes its log line once the response has gone, which may be
    // after the last piece was checked here.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.videoBytesServed(kLesson) >= kLessonBytes, 20000);

    // The classmate's engine, on an address of its own.
    const QByteArray seed = ReadTestFile(m_server.contentDir() + "/www/seed/" + kLesson + ".torrent");
    QVERIFY(seed.contains(m_server.announceUrl().toUtf8()));
    QTemporaryDir folder;
    PeerSession classmate;
    classmate.SetNetworkAddress(QStringLiteral("127.0.0.3"));
    classmate.Start(47400, 47440);
    const PeerTaskId task = classmate.AddTask(seed, folder.path());
    QVERIFY(task != 0);
    QTRY_VERIFY_WITH_TIMEOUT(classmate.Progress(task).complete, 180000);

    const qint64 fromSeeder = classmate.Progress(task).fromPeers;
    const qint64 schoolToClassmate = m_server.videoBytesServed(kLesson, QStringLiteral("127.0.0.3"));
    qDebug() << "classmate: from the seeding student" << fromSeeder << "from the school" << schoolToClassmate;
    // How the two sources split the lesson depends on timing; that the
    // seeding student sent a part, and the school did not send it all, does not.
    QVERIFY2(fromSeeder > 0, "the finished student did not seed");
    QVERIFY(schoolToClassmate < kLessonBytes);
    QCOMPARE(ReadTestFile(folder.filePath(PeerSession::FirstFilePath(seed))),
             ReadTestFile(m_server.contentDir() + "/www/video/" + kLesson + ".mp4"));
    // The seeding student's row stays complete while it seeds.
    QCOMPARE(statusOf(kLesson), int(VideoStatus::Complete));
}

QTEST_GUILESS_MAIN(TestClassroomSeeding)
#include "tst_classroomseeding.moc"
