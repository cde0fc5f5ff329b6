#include "shell/MainWidgetPointer.h"
#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "download/LessonStreams.h"
#include "player/LessonStreamWorker.h"
#include "player/PlayerPage.h"
#include "player/StreamedPlayback.h"
#include "player/movie/MovieDownloadedStrip.h"
#include "player/movie/MovieHost.h"
#include "store/ClassRecords.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// The demo school's large lesson: 20 seconds of video, then filler up to this size.
const QString kLesson = QStringLiteral("90001");
constexpr int kLessonMiB = 24;

QVariantMap rowOf(const QString &videoId)
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), VideoColumns(), rows, {{QStringLiteral(":id"), videoId}});
    return rows.size() == 1 ? rows.first().toMap() : QVariantMap();
}
} // namespace

// A student presses play on a lesson that is not downloaded: the real page,
// the real movie, the demo school's slow file server.
class TestStreamedPlay : public QObject
{
    Q_OBJECT
private:
    TestEnvironment m_env;
    DemoServer m_server;
    QScopedPointer<QWidget> m_main;
    PlayerPage *m_page = nullptr;

    void openPage()
    {
        m_main.reset(new QWidget);
        m_main->resize(960, 600);
        auto *layout = new QVBoxLayout(m_main.data());
        m_page = new PlayerPage(m_main.data());
        layout->addWidget(m_page);
        SetMainWidget(m_main.data());
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.data()));
    }

    void closePage()
    {
        SetMainWidget(nullptr);
        m_main.reset();
        m_page = nullptr;
    }

    bool isDownloaded() const { return rowOf(kLesson).value("status").toInt() == VideoStatus::Complete; }

private slots:
    void bufferingText_data()
    {
        QTest::addColumn<double>("presence");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing yet") << 0.0 << quint32(0) << QStringLiteral("正在缓冲 0%  0 KB/s");
        QTest::newRow("slow line") << 0.456 << quint32(250000) << QStringLiteral("正在缓冲 45%  250 KB/s");
        QTest::newRow("fast line") << 1.0 << quint32(2100000) << QStringLiteral("正在缓冲 100%  2.1 MB/s");
    }

    void bufferingText()
    {
        QFETCH(double, presence);
        QFETCH(quint32, rate);
        QFETCH(QString, expected);
        QCOMPARE(StreamedPlayback::BufferingText(presence, rate), expected);
    }

    void initTestCase()
    {
        QVERIFY2(m_server.start({QStringLiteral("--big-video"), QString::number(kLessonMiB)}),
                 qPrintable(m_server.errorText()));
        qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
        TestEnvironment::UseUser(m_server.student().code);
        SetAppValue(QStringLiteral("password"), m_server.student().password);
        SetAppValue(QStringLiteral("userPhone"), m_server.student().mobile);
        SetAppValue(QStringLiteral("onlineMode"), true);
        InitDefaultSettings();
        SetAppValue(QStringLiteral("settings_cachepath"), m_env.path("videos"));
        SetUserValue(QStringLiteral("settings_cachepath"), m_env.path("videos"));
        const QJsonObject classes = ClientCall(m_server.baseUrl(), QStringLiteral("GetClassList"));
        SaveClassList(classes.value(QStringLiteral("Data")));
        openPage();
    }

    void cleanupTestCase() { closePage(); }

    // Deleted while it plays: the video ends with the download's error, not
    // the damaged-file message, and nothing is left on disk.
    void deleteWhilePlaying()
    {
        QVERIFY(m_server.setVideoLimits(256 * 1024));
        QVERIFY(rowOf(kLesson).isEmpty());
        QSignalSpy frames(m_page->Host(), &MovieHost::videoFrameShown);
        m_page->PlayVideo(kLesson);
        // Queued first, as a download from the catalogue.
        QVERIFY(!rowOf(kLesson).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 60000);
        QVERIFY(!isDownloaded());
        QCOMPARE(m_page->CurrentVideoId(), kLesson);
        const QString path = DownloadQueue::Instance()->GetVideoPath(kLesson);
        QVERIFY(!path.isEmpty());

        DownloadQueue::Instance()->DeleteTask(kLesson);
        QCOMPARE(m_page->Host()->Message(), LessonStreams::DeletedText());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 10000);
        QVERIFY(rowOf(kLesson).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(LessonStreamWorker::RunningCount(), 0, 10000);
        // Ended by the download, not watched to its end.
        QTest::qWait(500);
        QCOMPARE(m_page->Host()->Message(), LessonStreams::DeletedText());
    }

    // The page closes while the movie waits for pieces that do not come
    // (the download paused): no transfer is left waiting.
    void closeWhileWaiting()
    {
        QVERIFY(m_server.setVideoLimits(256 * 1024));
        QSignalSpy frames(m_page->Host(), &MovieHost::videoFrameShown);
        m_page->PlayVideo(kLesson);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 60000);
        DownloadQueue::Instance()->Pause(kLesson);
        QVERIFY(!isDownloaded());
        QTRY_VERIFY_WITH_TIMEOUT(LessonStreamWorker::RunningCount() > 0, 10000);
        closePage();
        QTRY_COMPARE_WITH_TIMEOUT(LessonStreamWorker::RunningCount(), 0, 5000);
        openPage();
    }

    // Played from nothing (again: the paused download resumes), the picture
    // comes while most of the lesson is missing; the download completes and
    // the file is the school's.
    void playsWhileDownloading()
    {
        QVERIFY(m_server.setVideoLimits(1024 * 1024));
        QSignalSpy frames(m_page->Host(), &MovieHost::videoFrameShown);
        m_page->PlayVideo(kLesson);
        // Until the first frame the student sees what the movie waits for.
        QVERIFY(!m_page->Host()->Buffering().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 60000);
        QVERIFY(!isDownloaded());
        QTRY_VERIFY_WITH_TIMEOUT(m_page->Host()->Buffering().isEmpty(), 10000);
        // The progress line shows the parts on disk while the rest downloads.
        auto *strip = m_page->findChild<MovieDownloadedStrip *>(QStringLiteral("movieDownloadedStrip"));
        QVERIFY(strip);
        QTRY_VERIFY_WITH_TIMEOUT(!strip->Parts().isEmpty() || isDownloaded(), 10000);
        if (!isDownloaded())
            QVERIFY(strip->Parts().first().first == 0.0 && strip->Parts().first().second > 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(isDownloaded(), 180000);
        QTRY_VERIFY_WITH_TIMEOUT(strip->Parts().isEmpty(), 10000);
        QCOMPARE(ReadTestFile(DownloadQueue::Instance()->GetVideoPath(kLesson)),
                 ReadTestFile(m_server.contentDir() + "/www/video/" + kLesson + ".mp4"));
        QCOMPARE(m_page->Host()->Message(), QString());
        // A finished lesson plays from its file as ever.
        frames.clear();
        m_page->PlayVideo(kLesson);
        QVERIFY(LessonStreams::Instance()->Current() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 60000);
    }

    // The school goes away while the lesson streams: the student sees the
    // buffering state, then a message that says so; the video is neither
    // ended nor thrown elsewhere. Last: the server is gone for good afterwards.
    void schoolGoesAway()
    {
        DownloadQueue::Instance()->DeleteTask(kLesson);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(kLesson).isEmpty(), 10000);
        QVERIFY(m_server.setVideoLimits(1024));
        m_page->PlayVideo(kLesson);
        // Gone as soon as the download began: the movie waits for the head.
        QTRY_VERIFY_WITH_TIMEOUT(LessonStreams::Instance()->Current()
                                     && LessonStreams::Instance()->Current()->IsAttached(),
                                 60000);
        m_server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->Host()->Buffering().startsWith(QStringLiteral("正在缓冲")), 30000);
        const int reached = m_page->GetPosition();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->Host()->Buffering(), StreamedPlayback::StalledText(), 120000);
        QCOMPARE(m_page->Host()->Message(), QString());
        QCOMPARE(m_page->CurrentVideoId(), kLesson);
        QCOMPARE(m_page->GetPosition(), reached);
        QVERIFY(!isDownloaded());
        // The stream goes on waiting: the download has not failed.
        QVERIFY(LessonStreams::Instance()->Current() && !LessonStreams::Instance()->Current()->HasFailed());
    }
};

QTEST_MAIN(TestStreamedPlay)
#include "tst_streamedplay.moc"
