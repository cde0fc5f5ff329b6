#include "tests/support/StoredVideoRow.h"
#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "download/VideoRowBatch.h"
#include "net/ReplyEnvelope.h"
#include "net/RequestUrl.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DebugLineCollector.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

namespace {
constexpr int kMiB = 1024 * 1024;
const QString kBigVideo = QStringLiteral("90001");


int statusOf(const QString &videoId)
{
    const QVariantMap row = StoredVideoRow(videoId);
    return row.isEmpty() ? -1 : row.value(QStringLiteral("status")).toInt();
}

QString flag(const QString &videoId, const char *column)
{
    return StoredVideoRow(videoId).value(QLatin1String(column)).toString();
}

// The row without its seed, for failure messages.
QString describe(const QString &videoId)
{
    QVariantMap row = StoredVideoRow(videoId);
    row.remove(QStringLiteral("seed"));
    QStringList parts;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        parts.append(it.key() + '=' + it.value().toString());
    return parts.join(QStringLiteral(", "));
}

// Updates that touched the video, each the map of changed keys.
QList<QVariantMap> updatesOf(const QSignalSpy &spy, const QString &videoId)
{
    QList<QVariantMap> updates;
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.at(0).toString() == videoId)
            updates.append(arguments.at(1).toMap());
    }
    return updates;
}
} // namespace

class TestDownloadQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queuesFourthVideoAfterOneSecond();
    void addedAgainWhenASlotFreedStartsAtOnce();
    void completesVideoAndSeedsTenMinutes();
    void pausedTaskFreesSlot();
    void pausedWhilePreparingDoesNotStart();
    void resumeListAndPauseList();
    void longListPausedBehindTheWindow();
    void deletesWithAndWithoutTask();
    void deletingFreesSlots_data();
    void deletingFreesSlots();
    void failuresFreeTheirSlot_data();
    void failuresFreeTheirSlot();
    void restartResumesAtMostThree();
    void restartContinuesFromCompanionFile();

private:
    // A signed request to the school's programming interface, answered here.
    QJsonObject callServer(const QString &action, const RequestParameters &extra = RequestParameters());
    QString videoFolder() const { return m_env.path(QStringLiteral("videos")); }
    QString serverVideo(const QString &videoId) const
    {
        return m_server.contentDir() + QStringLiteral("/www/video/") + videoId + QStringLiteral(".mp4");
    }
    QString serverSeed(const QString &videoId) const
    {
        return m_server.contentDir() + QStringLiteral("/www/seed/") + videoId + QStringLiteral(".torrent");
    }
    // Body bytes nginx sent for the video so far.
    qint64 videoBytesServed(const QString &videoId) const;
    // Makes the server hold the video ready (it then serves whatever seed
    // file lies in its folder).
    void makeReady(const QString &videoId) { QCOMPARE(ReplyCode(callServer("GetVideo", {{"vid", videoId}})), QString("200")); }
    // Fills VideoList rows as a previous run would have left them.
    static void putRow(const QString &videoId, const QVariantMap &columns) { UpdateVideo(videoId, columns, true); }
    void holdSlotsWithSlowDownloads(DownloadQueue &queue, const QStringList &videoIds);
    QString describeRequests(const QString &action) const
    {
        QStringList asked;
        for (const QJsonObject &entry : m_server.requestLog(action))
            asked.append(entry.value("params").toObject().value("vid").toString() + ':'
                         + entry.value("code").toVariant().toString());
        return action + ' ' + asked.join(',');
    }

    TestEnvironment m_env;
    DemoServer m_server;
};

void TestDownloadQueue::initTestCase()
{
    QVERIFY2(m_server.start({QStringLiteral("--big-video"), QStringLiteral("4")}), qPrintable(m_server.errorText()));
    qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
    TestEnvironment::UseUser(m_server.student().code);
    SetAppValue(ValueNames::kPassword, m_server.student().password);
    InitDefaultSettings();
    SetAppValue(ValueNames::kCachePath, videoFolder());
    SetUserValue(ValueNames::kCachePath, videoFolder());

    const QJsonObject classes = callServer(QStringLiteral("GetClassList"));
    QVERIFY(classes.value(QStringLiteral("Data")).isArray());
    SaveClassList(classes.value(QStringLiteral("Data")));
}

void TestDownloadQueue::init()
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery(db).exec(QStringLiteral("delete from VideoList"));
    QDir(videoFolder()).removeRecursively();
    QVERIFY(m_server.clearFaults());
    m_server.clearRequestLog();
    SetAppValue(ValueNames::kSpeedLimit, false);
}

void TestDownloadQueue::cleanup()
{
    m_server.clearFaults();
}

QJsonObject TestDownloadQueue::callServer(const QString &action, const RequestParameters &extra)
{
    return ClientCall(m_server.baseUrl(), action, extra);
}

qint64 TestDownloadQueue::videoBytesServed(const QString &videoId) const
{
    // The file server's combined log: "GET /video/<id>.mp4 HTTP/1.1" <status> <bytes>
    const QRegularExpression line(QStringLiteral("\"GET /video/%1\\.mp4 [^\"]*\" \\d+ (\\d+)").arg(videoId));
    qint64 total = 0;
    auto matches = line.globalMatch(QString::fromUtf8(ReadTestFile(m_server.contentDir() + "/nginx/access.log")));
    while (matches.hasNext())
        total += matches.next().captured(1).toLongLong();
    return total;
}

void TestDownloadQueue::holdSlotsWithSlowDownloads(DownloadQueue &queue, const QStringList &videoIds)
{
    // At 5 kB/s the demo's lessons take far longer than any check that
    // relies on their slots staying taken, even on a loaded machine.
    QVERIFY(m_server.setVideoLimits(5000));
    for (const QString &videoId : videoIds)
        queue.AddDownload(videoId, videoId);
    for (const QString &videoId : videoIds)
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Downloading), 10000);
}

void TestDownloadQueue::queuesFourthVideoAfterOneSecond()
{
    // The records come late, so the first three stay in preparation.
    QVERIFY(m_server.setFault("GetVideo", "delay:2500"));
    DownloadQueue queue;
    QSignalSpy updates(&queue, &DownloadQueue::updateItem);
    QSignalSpy resets(&queue, &DownloadQueue::resetItem);
    const QStringList first = {"10001", "10002", "10003"};
    for (const QString &videoId : first) {
        queue.AddDownload(videoId, "title " + videoId);
        const QVariantMap row = StoredVideoRow(videoId);
        QCOMPARE(row.value("status").toInt(), int(VideoStatus::Queued));
        QCOMPARE(row.value("waiting").toString(), QString("false"));
        QCOMPARE(row.value("pause").toString(), QString("false"));
        QCOMPARE(row.value("uploaded").toString(), QString("true"));
        QCOMPARE(row.value("title").toString(), "title " + videoId);
    }
    QCOMPARE(updates.count(), 3);
    QVERIFY(queue.IsQueueFull(QString()));

    queue.AddDownload("10004", "fourth");
    queue.AddDownload("10005", "fifth");
    QVERIFY(StoredVideoRow("10004").isEmpty());
    QVERIFY(StoredVideoRow("10005").isEmpty());
    QCOMPARE(resets.count(), 0);
    queue.AddDownload("10001", "again");
    QCOMPARE(updates.count(), 3);
    QCOMPARE(flag("10001", "title"), QString("title 10001"));

    QTRY_COMPARE_WITH_TIMEOUT(resets.count(), 1, 2000);
    for (const QString &videoId : {QString("10004"), QString("10005")}) {
        const QVariantMap row = StoredVideoRow(videoId);
        QCOMPARE(row.value("waiting").toString(), QString("true"));
        QCOMPARE(row.value("pause").toString(), QString("false"));
        QCOMPARE(row.value("status").toInt(), int(VideoStatus::Queued));
        QCOMPARE(row.value("uploaded").toString(), QString("true"));
    }
    QCOMPARE(flag("10004", "title"), QString("fourth"));

    // As the first three finish, the waiting two start and finish too.
    m_server.clearFaults();
    for (const char *videoId : {"10001", "10002", "10003", "10004", "10005"})
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 30000);
    QCOMPARE(flag("10005", "waiting"), QString("false"));
}

void TestDownloadQueue::addedAgainWhenASlotFreedStartsAtOnce()
{
    QVERIFY(m_server.setFault("GetVideo", "delay:2500"));
    DownloadQueue queue;
    QSignalSpy resets(&queue, &DownloadQueue::resetItem);
    for (const QString &videoId : {QString("10001"), QString("10002"), QString("10003")})
        queue.AddDownload(videoId, videoId);
    queue.AddDownload("10004", "fourth");
    QVERIFY(StoredVideoRow("10004").isEmpty());

    queue.DeleteTask("10003");
    queue.AddDownload("10004", "fourth");
    QCOMPARE(flag("10004", "waiting"), QString("false"));
    // The earlier addition, made while the slots were busy, is not written
    // over the running video when the waiting additions are flushed.
    QTRY_COMPARE_WITH_TIMEOUT(resets.count(), 1, 2000);
    QCOMPARE(flag("10004", "waiting"), QString("false"));
    QCOMPARE(flag("10004", "pause"), QString("false"));
    QCOMPARE(statusOf("10004"), int(VideoStatus::Queued));
}

void TestDownloadQueue::completesVideoAndSeedsTenMinutes()
{
    QScopedPointer<DebugLineCollector> log(new DebugLineCollector);
    const QString videoId = "10006";
    DownloadQueue queue;
    QSignalSpy updates(&queue, &DownloadQueue::updateItem);
    queue.AddDownload(videoId, "lesson");
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 20000);
    const QStringList lines = log->Lines();
    log.reset();

    const QByteArray served = ReadTestFile(serverVideo(videoId));
    QVERIFY(!served.isEmpty());
    const QVariantMap row = StoredVideoRow(videoId);
    QCOMPARE(row.value("downsize").toLongLong(), qint64(served.size()));
    QCOMPARE(row.value("totalsize").toLongLong(), qint64(served.size()));
    QCOMPARE(row.value("classid").toString(), QString("11111"));
    QCOMPARE(row.value("num").toInt(), 6);
    QVERIFY(row.value("title").toString().startsWith("第6讲"));
    QVERIFY(!row.value("seed").toByteArray().isEmpty());
    QCOMPARE(row.value("pause").toString(), QString("false"));
    // The record's picture address, which the history shows before the
    // school's own list has the lesson.
    QVERIFY2(row.value("picurl").toString().endsWith("/picture/" + videoId + ".jpg"), qPrintable(row.value("picurl").toString()));
    // Placed in the lesson's folder under the video folder, named as in the seed.
    const QString expected = videoFolder() + "/" + VideoFolderPath(videoId) + "/" + row.value("title").toString() + ".mp4";
    QCOMPARE(queue.GetVideoPath(videoId), expected);
    QCOMPARE(ReadTestFile(expected), served);
    QVERIFY(VideoFolderPath(videoId).startsWith("临床执业医师/"));

    bool sawSpeed = false;
    for (const QVariantMap &update : updatesOf(updates, videoId)) {
        if (update.contains("speed")) {
            sawSpeed = true;
            QVERIFY(update.contains("downsize") && update.contains("totalsize"));
        }
    }
    QVERIFY(sawSpeed);
    // The views end with the final state, whatever came before.
    QCOMPARE(updatesOf(updates, videoId).last().value("status").toInt(), int(VideoStatus::Complete));
    // The speed goes to the views only: no write ever offered it to the table.
    for (const QString &line : lines)
        QVERIFY2(!line.contains("dropped"), qPrintable(line));

    // Asked for again while it seeds: the new task finds the whole file and
    // the video is complete again, not a failed task.
    queue.AddDownload(videoId, "lesson");
    QCOMPARE(statusOf(videoId), int(VideoStatus::Queued));
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(videoId) == int(VideoStatus::Complete)
                                 || statusOf(videoId) == int(VideoStatus::TaskFailed),
                             20000);
    QVERIFY2(statusOf(videoId) == int(VideoStatus::Complete), qPrintable(describe(videoId)));
    QCOMPARE(flag(videoId, "pause"), QString("false"));
    QCOMPARE(queue.GetVideoPath(videoId), expected);
    QCOMPARE(ReadTestFile(expected), served);

    // Seeds for ten more minute ticks, released at the eleventh; the file stays.
    QVERIFY(queue.HasLibraryTask(videoId));
    for (int minute = 0; minute < 10; ++minute)
        queue.CountDownSeeding();
    QVERIFY(queue.HasLibraryTask(videoId));
    queue.CountDownSeeding();
    QVERIFY(!queue.HasLibraryTask(videoId));
    QTest::qWait(300);
    QCOMPARE(ReadTestFile(expected), served);
    QCOMPARE(statusOf(videoId), int(VideoStatus::Complete));
    QCOMPARE(queue.GetVideoPath("no such video"), QString());
}

void TestDownloadQueue::pausedTaskFreesSlot()
{
    QVERIFY(m_server.setVideoLimits(500000));
    DownloadQueue queue;
    QSignalSpy resets(&queue, &DownloadQueue::resetItem);
    queue.AddDownload(kBigVideo, "big");
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(kBigVideo), int(VideoStatus::Downloading), 10000);

    QVERIFY(m_server.setFault("GetVideo", "delay:3000"));
    queue.AddDownload("10011", "x");
    queue.AddDownload("10012", "y");
    queue.AddDownload("10013", "w");
    QTRY_COMPARE_WITH_TIMEOUT(resets.count(), 1, 3000);
    QCOMPARE(flag("10013", "waiting"), QString("true"));

    queue.Pause(kBigVideo);
    QCOMPARE(flag(kBigVideo, "pause"), QString("true"));
    QCOMPARE(flag(kBigVideo, "waiting"), QString("false"));
    // The paused download no longer counts: the waiting video starts.
    QTRY_COMPARE_WITH_TIMEOUT(flag("10013", "waiting"), QString("false"), 3000);
    QCOMPARE(flag("10013", "pause"), QString("false"));
    QVERIFY(queue.IsQueueFull(QString()));

    // With three in preparation a resume has to wait for its turn.
    queue.Resume(kBigVideo, true);
    QCOMPARE(flag(kBigVideo, "waiting"), QString("true"));
    QCOMPARE(flag(kBigVideo, "pause"), QString("false"));
    // Still paused: once the bytes in flight at the pause are in, nothing moves.
    QTest::qWait(1000);
    const qint64 pausedAt = StoredVideoRow(kBigVideo).value("downsize").toLongLong();
    QTest::qWait(1500);
    QCOMPARE(StoredVideoRow(kBigVideo).value("downsize").toLongLong(), pausedAt);
    QVERIFY(pausedAt < 4 * kMiB);

    m_server.clearFaults();
    for (const QString &videoId : {QString("10011"), QString("10012"), QString("10013"), kBigVideo})
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 30000);
    QCOMPARE(ReadTestFile(queue.GetVideoPath(kBigVideo)), ReadTestFile(serverVideo(kBigVideo)));
}

void TestDownloadQueue::pausedWhilePreparingDoesNotStart()
{
    // Paused while its record is on the way: no download starts when the
    // record and seed come, and the slot goes to the waiting video.
    QVERIFY(m_server.setFault("GetVideo", "delay:2000"));
    DownloadQueue queue;
    queue.AddDownload("10011", "x");
    queue.AddDownload("10012", "y");
    queue.AddDownload("10013", "w");
    queue.Pause("10011");
    QCOMPARE(flag("10011", "pause"), QString("true"));
    queue.AddDownload("10014", "v");
    QTRY_COMPARE_WITH_TIMEOUT(statusOf("10011"), int(VideoStatus::RecordReceived), 20000);
    m_server.clearFaults();
    for (const QString &videoId : {QString("10012"), QString("10013"), QString("10014")})
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 30000);
    QCOMPARE(statusOf("10011"), int(VideoStatus::RecordReceived));
    QCOMPARE(flag("10011", "pause"), QString("true"));
    QVERIFY(queue.GetVideoPath("10011").isEmpty());

    // Resumed, it downloads.
    queue.Resume("10011", true);
    QCOMPARE(flag("10011", "pause"), QString("false"));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf("10011"), int(VideoStatus::Complete), 30000);
    QCOMPARE(ReadTestFile(queue.GetVideoPath("10011")), ReadTestFile(serverVideo("10011")));

    // Paused and resumed again before its record came: it starts as usual.
    QVERIFY(m_server.setFault("GetVideo", "delay:1500"));
    queue.AddDownload("10015", "u");
    queue.Pause("10015");
    queue.Resume("10015", true);
    QCOMPARE(flag("10015", "pause"), QString("false"));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf("10015"), int(VideoStatus::Complete), 30000);
}

void TestDownloadQueue::resumeListAndPauseList()
{
    const QStringList videos = {"10014", "10015", "10016", "10017", "10018"};
    for (const QString &videoId : videos)
        putRow(videoId, {{"status", int(VideoStatus::RecordFailed)}, {"pause", true}, {"waiting", false}, {"title", videoId}});

    // Slow enough that the running three cannot finish before they are
    // paused, however late a loaded machine gets there: a pause stops a
    // task, but the blocks already received still complete their pieces.
    QVERIFY(m_server.setVideoLimits(4000));
    DownloadQueue queue;
    QSignalSpy updates(&queue, &DownloadQueue::updateItem);
    queue.ResumeList(videos);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(flag(videos[i], "waiting"), QString("false"));
        QCOMPARE(flag(videos[i], "pause"), QString("false"));
    }
    for (int i = 3; i < 5; ++i) {
        QCOMPARE(flag(videos[i], "waiting"), QString("true"));
        QCOMPARE(flag(videos[i], "pause"), QString("false"));
        QCOMPARE(updatesOf(updates, videos[i]).size(), 1);
        QCOMPARE(updatesOf(updates, videos[i]).first(), (QVariantMap{{"pause", false}, {"waiting", true}}));
    }

    const QStringList running = videos.mid(0, 3);
    for (const QString &videoId : running)
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Downloading), 10000);
    queue.PauseList(running);
    for (const QString &videoId : running) {
        QCOMPARE(flag(videoId, "pause"), QString("true"));
        QCOMPARE(flag(videoId, "waiting"), QString("false"));
        QCOMPARE(updatesOf(updates, videoId).last(), (QVariantMap{{"pause", true}, {"waiting", false}}));
    }
    // Before the two waiting videos can ask for a byte (the queue starts
    // them from its event loop, and they fetch their record and seed first).
    QVERIFY(m_server.clearFaults());
    // Three paused tasks free three slots: the two waiting videos start.
    for (int i = 3; i < 5; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(flag(videos[i], "waiting"), QString("false"), 3000);

    for (int i = 3; i < 5; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videos[i]), int(VideoStatus::Complete), 20000);
    for (const QString &videoId : running)
        QCOMPARE(statusOf(videoId), int(VideoStatus::Downloading));

    queue.ResumeList(running);
    for (const QString &videoId : running)
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 20000);
}

// "全部暂停" over a long list: the rows are announced at once and written on
// a worker, and what the queue does next finds them written.
void TestDownloadQueue::longListPausedBehindTheWindow()
{
    QStringList videos;
    {
        VideoRowBatch batch;
        for (int i = 0; i < 3000; ++i) {
            videos << QStringLiteral("long%1").arg(i);
            batch.Save(videos.last(), {{"status", int(VideoStatus::Queued)}, {"pause", false}, {"waiting", true},
                                       {"title", videos.last()}}, true);
        }
        QVERIFY(batch.Commit());
    }
    DownloadQueue queue;
    QSignalSpy updates(&queue, &DownloadQueue::updateItem);
    queue.PauseList(videos);
    QCOMPARE(updates.size(), videos.size());
    QCOMPARE(updates.last().at(1).toMap(), (QVariantMap{{"pause", true}, {"waiting", false}}));
    // The student deletes one of them straight away, and resumes another.
    queue.DeleteList({videos.at(5)});
    UpdateVideo(videos.at(6), {{"pause", false}}, false);
    QVariantList rows;
    SelectVideos(QStringLiteral("where id like 'long%' and pause = 'true' and waiting = 'false'"), {"id"}, rows);
    QCOMPARE(rows.size(), videos.size() - 2);
    QCOMPARE(flag(videos.at(6), "pause"), QString("false"));
    rows.clear();
    SelectVideos(QStringLiteral("where id = :id"), {"id"}, rows, {{":id", videos.at(5)}});
    QVERIFY(rows.isEmpty());
}

void TestDownloadQueue::deletesWithAndWithoutTask()
{
    QVERIFY(m_server.setVideoLimits(500000));
    DownloadQueue queue;
    QSignalSpy removed(&queue, &DownloadQueue::removeItem);

    // A live task, paused so that its companion file exists: the session
    // removes both.
    queue.AddDownload(kBigVideo, "big");
    QTRY_VERIFY_WITH_TIMEOUT(StoredVideoRow(kBigVideo).value("downsize").toLongLong() > 0, 15000);
    const QString bigPath = queue.GetVideoPath(kBigVideo);
    queue.Pause(kBigVideo);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bigPath + ".dlbt"), 5000);
    QVERIFY(QFile::exists(bigPath));

    // Videos of an earlier run: no task, the queue deletes the files.
    for (const QString &videoId : {QString("20001"), QString("20002")}) {
        const QString relative = "课程/" + videoId + ".mp4";
        putRow(videoId, {{"status", int(VideoStatus::Complete)}, {"videopath", relative}, {"title", videoId}});
        QVERIFY(WriteTestFile(videoFolder() + "/" + relative, "video"));
        QVERIFY(WriteTestFile(videoFolder() + "/" + relative + ".dlbt", "resume"));
    }

    queue.DeleteTask("20001");
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().toString(), QString("20001"));
    QVERIFY(StoredVideoRow("20001").isEmpty());
    QVERIFY(!QFile::exists(videoFolder() + "/课程/20001.mp4"));
    QVERIFY(!QFile::exists(videoFolder() + "/课程/20001.mp4.dlbt"));

    queue.DeleteList({kBigVideo, "20002"});
    QCOMPARE(removed.count(), 3);
    QVERIFY(StoredVideoRow(kBigVideo).isEmpty());
    QVERIFY(StoredVideoRow("20002").isEmpty());
    QVERIFY(!queue.HasLibraryTask(kBigVideo));
    QVERIFY(!QFile::exists(videoFolder() + "/课程/20002.mp4"));
    QVERIFY(!QFile::exists(videoFolder() + "/课程/20002.mp4.dlbt"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(bigPath), 5000);
    QVERIFY(!QFile::exists(bigPath + ".dlbt"));

    // Deleted while its record is on the way: the late reply starts nothing.
    QVERIFY(m_server.setFault("GetVideo", "delay:1000"));
    queue.AddDownload("10019", "late");
    queue.DeleteTask("10019");
    QTest::qWait(2000);
    QVERIFY(StoredVideoRow("10019").isEmpty());
    QVERIFY(!queue.HasLibraryTask("10019"));
    QCOMPARE(m_server.requestLog("GetVideo").size(), 2);
}

void TestDownloadQueue::deletingFreesSlots_data()
{
    QTest::addColumn<QStringList>("deleted");
    QTest::newRow("one running video") << QStringList{"10008"};
    QTest::newRow("two running videos in a list") << QStringList{"10007", "10009"};
}

void TestDownloadQueue::deletingFreesSlots()
{
    QFETCH(QStringList, deleted);
    DownloadQueue queue;
    QSignalSpy resets(&queue, &DownloadQueue::resetItem);
    holdSlotsWithSlowDownloads(queue, {"10007", "10008", "10009"});
    const QStringList waiting = {"10010", "10011"};
    for (const QString &videoId : waiting)
        queue.AddDownload(videoId, videoId);
    QTRY_COMPARE_WITH_TIMEOUT(resets.count(), 1, 3000);
    for (const QString &videoId : waiting)
        QCOMPARE(flag(videoId, "waiting"), QString("true"));

    if (deleted.size() == 1)
        queue.DeleteTask(deleted.first());
    else
        queue.DeleteList(deleted);
    // Each freed slot goes to a waiting video; the others keep waiting.
    for (int i = 0; i < deleted.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(flag(waiting[i], "waiting"), QString("false"), 3000);
    for (int i = deleted.size(); i < waiting.size(); ++i)
        QCOMPARE(flag(waiting[i], "waiting"), QString("true"));
    QVERIFY(queue.IsQueueFull(QString()));
}

void TestDownloadQueue::failuresFreeTheirSlot_data()
{
    QTest::addColumn<QString>("videoId");
    QTest::addColumn<QString>("fault"); // late enough that the waiting video is written first
    QTest::addColumn<QByteArray>("seedFile"); // replaces the server's seed; "-" removes it
    QTest::addColumn<int>("status");
    const QByteArray unchanged;
    // Generous, so that a loaded machine still writes the waiting video
    // (flushed after one second) before the failure frees its slot.
    const QString late = "delay:4000,times:1";
    QTest::newRow("record code 500") << "10020" << "code:500," + late << unchanged << 1;
    QTest::newRow("record 200 without Data") << "10020" << "code:200," + late << unchanged << 1;
    // The network layer sends a request again once when the connection drops.
    QTest::newRow("record connection closed") << "10020" << "close,delay:4000,times:2" << unchanged << 1;
    QTest::newRow("seed missing") << "10021" << late << QByteArray("-") << 3;
    QTest::newRow("seed not a seed") << "10022" << late << QByteArray("<html>busy</html>") << 5;
    QTest::newRow("seed naming a file outside")
        << "10023" << late
        << QByteArray("d4:infod6:lengthi16384e4:name7:../evil12:piece lengthi16384e6:pieces20:xxxxxxxxxxxxxxxxxxxxee")
        << 5;
}

void TestDownloadQueue::failuresFreeTheirSlot()
{
    QFETCH(QString, videoId);
    QFETCH(QString, fault);
    QFETCH(QByteArray, seedFile);
    QFETCH(int, status);
    if (!seedFile.isEmpty()) {
        makeReady(videoId);
        if (seedFile == "-")
            QVERIFY(QFile::remove(serverSeed(videoId)));
        else
            QVERIFY(WriteTestFile(serverSeed(videoId), seedFile));
    }

    DownloadQueue queue;
    QSignalSpy resets(&queue, &DownloadQueue::resetItem);
    holdSlotsWithSlowDownloads(queue, {"10001", "10002"});
    QVERIFY(m_server.setFault("GetVideo", fault));
    queue.AddDownload(videoId, "failing");
    queue.AddDownload("10003", "waiting");
    QTRY_COMPARE_WITH_TIMEOUT(resets.count(), 1, 3000);
    QCOMPARE(flag("10003", "waiting"), QString("true"));

    QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), status, 20000);
    QCOMPARE(flag(videoId, "pause"), QString("true"));
    QCOMPARE(flag(videoId, "waiting"), QString("false"));
    QVERIFY(!queue.HasLibraryTask(videoId));
    // Its slot went to the waiting video while the other two kept theirs (on
    // a loaded machine the slow lessons may already have finished by now).
    QTRY_COMPARE_WITH_TIMEOUT(flag("10003", "waiting"), QString("false"), 3000);
    for (const QString held : {"10001", "10002"})
        QVERIFY2(statusOf(held) == int(VideoStatus::Downloading) || statusOf(held) == int(VideoStatus::Complete),
                 qPrintable(describe(held)));

    // Nothing was written outside the video folder.
    QDirIterator everything(m_env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        const QString path = everything.next();
        QVERIFY2(!path.endsWith("/evil"), qPrintable(path));
    }
}

void TestDownloadQueue::restartResumesAtMostThree()
{
    makeReady("10030");
    const QByteArray seed = ReadTestFile(serverSeed("10030"));
    QVERIFY(!seed.isEmpty());
    m_server.clearRequestLog();
    // In the table's stored order; the one with its seed comes first.
    putRow("10030", {{"status", int(VideoStatus::Downloading)}, {"seed", seed}, {"pause", false}, {"waiting", false}, {"title", "a"}});
    putRow("10031", {{"status", int(VideoStatus::Queued)}, {"pause", false}, {"waiting", false}, {"title", "b"}});
    putRow("10032", {{"status", int(VideoStatus::RecordReceived)}, {"pause", false}, {"waiting", false}, {"title", "c"}});
    putRow("10033", {{"status", int(VideoStatus::Queued)}, {"pause", true}, {"waiting", false}, {"title", "d"}});
    putRow("10034", {{"status", int(VideoStatus::RecordReceived)}, {"pause", false}, {"waiting", true}, {"title", "e"}});
    // Rows the start must leave alone: failed or finished.
    const QList<int> settled = {int(VideoStatus::RecordFailed), int(VideoStatus::SeedFailed),
                                int(VideoStatus::TaskFailed), int(VideoStatus::Complete)};
    for (int status : settled)
        putRow(QString::number(30000 + status), {{"status", status}, {"pause", false}, {"waiting", true}});

    QVERIFY(m_server.setFault("GetVideo", "delay:1500"));
    {
        DownloadQueue queue;
        for (int status : settled) {
            const QString videoId = QString::number(30000 + status);
            QCOMPARE(flag(videoId, "pause"), QString("true"));
            QCOMPARE(flag(videoId, "waiting"), QString("false"));
        }
        const QStringList unfinished = {"10030", "10031", "10032", "10033", "10034"};
        int started = 0;
        for (const QString &videoId : unfinished) {
            QCOMPARE(flag(videoId, "pause"), QString("false"));
            started += flag(videoId, "waiting") == "false" ? 1 : 0;
        }
        QCOMPARE(started, 3);
        // Its stored seed goes straight to the library. A small lesson on
        // loopback may be complete by the task's first poll already.
        QVERIFY2((statusOf("10030") == int(VideoStatus::Downloading) || statusOf("10030") == int(VideoStatus::Complete))
                     && queue.HasLibraryTask("10030"),
                 qPrintable(describe("10030")));

        m_server.clearFaults();
        for (const QString &videoId : unfinished)
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 30000);
        QVERIFY(queue.IsQueueFull(QString()) == false);
    }
    QStringList asked;
    for (const QJsonObject &entry : m_server.requestLog("GetVideo"))
        asked.append(entry.value("params").toObject().value("vid").toString());
    QVERIFY2(!asked.contains("10030"), qPrintable(describeRequests("GetVideo")));
    for (const char *videoId : {"10031", "10032", "10033", "10034"})
        QVERIFY2(asked.contains(videoId), qPrintable(asked.join(',')));
}

void TestDownloadQueue::restartContinuesFromCompanionFile()
{
    QString path;
    qint64 doneAtStop = 0;
    {
        DownloadQueue queue;
        // Saved settings with the limit on reach the queue through the sink
        // start-up sets (before its session runs, which must accept them);
        // the limit holds the video halfway, where on loopback it would
        // otherwise be done at once.
        SetSpeedLimitSink([&queue](int up, int down) { queue.SetSpeedLimit(up, down); });
        SetAppValue(ValueNames::kSpeedLimit, true);
        SetAppValue(ValueNames::kDownloadSpeed, 1024);
        SaveSettings();
        SetAppValue(ValueNames::kSpeedLimit, false);
        SetSpeedLimitSink(nullptr);
        QElapsedTimer clock;
        clock.start();
        queue.AddDownload(kBigVideo, "big");
        QTRY_VERIFY_WITH_TIMEOUT(StoredVideoRow(kBigVideo).value("downsize").toLongLong() >= kMiB, 15000);
        doneAtStop = StoredVideoRow(kBigVideo).value("downsize").toLongLong();
        qDebug() << "bytes in" << clock.elapsed() << "ms under a 1 MiB/s limit:" << doneAtStop;
        QVERIFY(doneAtStop <= 1.5 * kMiB * clock.elapsed() / 1000.0 + kMiB);
        QVERIFY(doneAtStop < 4 * kMiB);
        path = queue.GetVideoPath(kBigVideo);
    }
    QCOMPARE(statusOf(kBigVideo), int(VideoStatus::Downloading));
    QVERIFY(QFile::exists(path + ".dlbt"));
    QTest::qWait(500);
    const qint64 servedAtStop = videoBytesServed(kBigVideo);

    DownloadQueue queue;
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(kBigVideo), int(VideoStatus::Complete), 20000);
    QCOMPARE(ReadTestFile(path), ReadTestFile(serverVideo(kBigVideo)));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path + ".dlbt"), 3000);
    const qint64 servedAfter = videoBytesServed(kBigVideo) - servedAtStop;
    qDebug() << "done at the stop" << doneAtStop << "served before" << servedAtStop << "after the restart"
             << servedAfter;
    QVERIFY(servedAfter <= 4 * kMiB - doneAtStop + 512 * 1024);
    QVERIFY2(m_server.requestLog("GetVideo").size() == 1, qPrintable(describeRequests("GetVideo")));
}

QTEST_GUILESS_MAIN(TestDownloadQueue)
#include "tst_downloadqueue.moc"
