/*
 * Tests prefetching of the lessons after the one being played, against a demo server with one
 * signed-in student. FetchAhead::NextLessons picks the next lessons of the same sub-class. The
 * download tab's spin box stores how many to pick. Working with a DownloadQueue, FetchAhead takes
 * only slots the student's own downloads leave free and gives its slot back when they need it.
 * init empties the VideoList table, deletes the video folder, drops the stored ahead list and sets
 * the count to 2 before each case, so no case sees another's rows or files.
 */
#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "download/FetchAhead.h"
#include "shell/SettingsDialog.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/DemoStudent.h"
#include "tests/support/StoredVideoRow.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

namespace {
// Returns -1 when the video has no stored row, so "never queued" can't be mistaken for any real
// status.
int statusOf(const QString &videoId)
{
    const QVariantMap row = StoredVideoRow(videoId);
    return row.isEmpty() ? -1 : row.value(QStringLiteral("status")).toInt();
}

// The pause and waiting columns read back as the text "true" or "false", which is what the callers
// compare against.
QString flag(const QString &videoId, const char *column)
{
    return StoredVideoRow(videoId).value(QLatin1String(column)).toString();
}

// Running needs four things together: the queue holds a library task, the stored status is
// Downloading, and it is neither paused nor waiting. A lesson paused to yield its slot keeps
// status Downloading but fails this check.
bool isRunning(DownloadQueue &queue, const QString &videoId)
{
    return queue.HasLibraryTask(videoId) && statusOf(videoId) == VideoStatus::Downloading
           && flag(videoId, "pause") == QLatin1String("false") && flag(videoId, "waiting") == QLatin1String("false");
}
} // namespace

// The demo catalogue: sub-class "1111" (生理学) has the leaves 11111, 11112
// and 11113, whose videos are 10001, 10010 and 10019; "1112" (病理学) has one
// leaf, 11121.
class TestFetchAhead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void nextLessons_data();
    void nextLessons();
    void settingInTheDownloadTab();
    void settingZeroFetchesNothing();
    void waitsBehindTheStudentsFullSlots();
    void yieldsItsSlotToTheStudentsOwn();

private:
    TestEnvironment m_env;
    DemoServer m_server;
};

void TestFetchAhead::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    QVERIFY(SignInDemoStudent(m_server, m_env.path(QStringLiteral("videos"))));
}

void TestFetchAhead::init()
{
    // Rows left by an earlier case, queued or complete, would change which lessons count as
    // already present.
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery(db).exec(QStringLiteral("delete from VideoList"));
    // Files of an earlier case would make a lesson complete at once.
    QDir(m_env.path(QStringLiteral("videos"))).removeRecursively();
    // The ahead list is dropped so no lesson carries over. The count of 2 is what most data rows
    // and slot cases expect.
    RemoveUserValue(ValueNames::kFetchAheadVideos);
    SetAppValue(ValueNames::kFetchAheadLessons, 2);
    // Undoes the download speed limit that the slot cases set with setVideoLimits.
    QVERIFY(m_server.clearFaults());
}

void TestFetchAhead::nextLessons_data()
{
    // Columns are the video being played, the count asked for, videos already stored as Complete,
    // and the expected list in order.
    QTest::addColumn<QString>("playing");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("next");
    QTest::newRow("first of three") << "10001" << 2 << QStringList() << QStringList{"10010", "10019"};
    QTest::newRow("one asked") << "10001" << 1 << QStringList() << QStringList{"10010"};
    QTest::newRow("more asked than there are") << "10010" << 5 << QStringList() << QStringList{"10019"};
    QTest::newRow("last of its class") << "10019" << 2 << QStringList() << QStringList();
    // 10001 with count 1 would give 10010, but 10010 is stored Complete, so the next one not
    // present, 10019, is picked instead.
    QTest::newRow("downloaded ones skipped") << "10001" << 1 << QStringList{"10010"} << QStringList{"10019"};
    // 10002 is stored under leaf 11111 like 10001, so the picks are still the first lessons of the
    // later leaves, 11112 and 11113.
    QTest::newRow("another lesson of the leaf") << "10002" << 2 << QStringList{"10002"}
                                                << QStringList{"10010", "10019"};
    QTest::newRow("alone in its class") << "11121" << 2 << QStringList() << QStringList();
    QTest::newRow("unknown video") << "nosuch" << 2 << QStringList() << QStringList();
    QTest::newRow("none asked") << "10001" << 0 << QStringList() << QStringList();
}

void TestFetchAhead::nextLessons()
{
    QFETCH(QString, playing);
    QFETCH(int, count);
    QFETCH(QStringList, present);
    QFETCH(QStringList, next);
    for (const QString &videoId : present) {
        // A present video is stored as Complete under leaf 11111 if it is 10002, otherwise under
        // 11112, which NextLessons has to skip.
        UpdateVideo(videoId,
                    {{"title", videoId},
                     {"status", VideoStatus::Complete},
                     {"classid", videoId == "10002" ? "11111" : "11112"}},
                    true);
    }
    QCOMPARE(FetchAhead::NextLessons(playing, count), next);
}

void TestFetchAhead::settingInTheDownloadTab()
{
    // With defaults initialised and the user's own value removed, the spin box shows the default,
    // which this case expects to be 2.
    InitDefaultSettings();
    SetAppValue(ValueNames::kCachePath, m_env.path(QStringLiteral("videos")));
    RemoveUserValue(ValueNames::kFetchAheadLessons);
    {
        SettingsDialog dialog(nullptr, QStringLiteral("download"));
        auto *spin = dialog.findChild<QSpinBox *>(QStringLiteral("spinFetchAhead"));
        QVERIFY(spin);
        QCOMPARE(spin->value(), 2);
        spin->setValue(0);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("buttonOk")), Qt::LeftButton);
    }
    QCOMPARE(AppValue(ValueNames::kFetchAheadLessons).toInt(), 0);
    QCOMPARE(UserValue(ValueNames::kFetchAheadLessons).toInt(), 0);
    // Setting the app value to 5 and then reloading checks that the user's saved 0 wins over it.
    SetAppValue(ValueNames::kFetchAheadLessons, 5);
    LoadSettings();
    QCOMPARE(AppValue(ValueNames::kFetchAheadLessons).toInt(), 0);
}

void TestFetchAhead::settingZeroFetchesNothing()
{
    SetAppValue(ValueNames::kFetchAheadLessons, 0);
    DownloadQueue queue;
    FetchAhead ahead(&queue);
    ahead.LessonStarted("10001");
    // With a count of 0 nothing is picked. Half a second later there is still no row for 10010, so
    // nothing was queued behind the scenes.
    QVERIFY(ahead.AheadLessons().isEmpty());
    QTest::qWait(500);
    QVERIFY(StoredVideoRow("10010").isEmpty());
}

void TestFetchAhead::waitsBehindTheStudentsFullSlots()
{
    // The student's own three downloads hold every slot and a fourth waits.
    QVERIFY(m_server.setVideoLimits(5000));
    DownloadQueue queue;
    FetchAhead ahead(&queue);
    ahead.SetInterval(200);
    const QStringList own = {"10002", "10003", "10004", "10005"};
    for (const QString &videoId : own)
        queue.AddDownload(videoId, videoId);
    QTRY_COMPARE_WITH_TIMEOUT(flag("10005", "waiting"), QString("true"), 10000);

    ahead.LessonStarted("10001");
    // The ahead list is chosen at once even though no slot is free. Its lessons get no stored row
    // for 1.5 s, so they don't join the queue as waiting tasks.
    QCOMPARE(ahead.AheadLessons(), QStringList({"10010", "10019"}));
    QTest::qWait(1500);
    QVERIFY(StoredVideoRow("10010").isEmpty());
    QVERIFY(StoredVideoRow("10019").isEmpty());

    // A slot frees: the student's waiting lesson takes it, not one ahead.
    queue.DeleteTask("10002");
    QTRY_VERIFY_WITH_TIMEOUT(isRunning(queue, "10005"), 20000);
    QTest::qWait(1000);
    QVERIFY(StoredVideoRow("10010").isEmpty());

    // Another frees with nothing of the student's waiting: the next lesson
    // comes in, then the one after it.
    queue.DeleteTask("10003");
    QTRY_COMPARE_WITH_TIMEOUT(statusOf("10010"), int(VideoStatus::Downloading), 20000);
    QVERIFY(StoredVideoRow("10019").isEmpty());
    // Lifting the limit lets all downloads finish. Each lesson ahead leaves the list once it is
    // complete.
    QVERIFY(m_server.setVideoLimits(0));
    for (const QString &videoId : {"10004", "10005", "10010", "10019"})
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(ahead.AheadLessons().isEmpty(), 5000);
}

void TestFetchAhead::yieldsItsSlotToTheStudentsOwn()
{
    QVERIFY(m_server.setVideoLimits(5000));
    DownloadQueue queue;
    FetchAhead ahead(&queue);
    ahead.SetInterval(200);
    // A count of 1 makes 10010 the only lesson ahead.
    SetAppValue(ValueNames::kFetchAheadLessons, 1);
    ahead.LessonStarted("10001");
    QTRY_VERIFY_WITH_TIMEOUT(isRunning(queue, "10010"), 20000);

    // The student fills every slot: the lesson ahead gives its own back.
    const QStringList own = {"10002", "10003", "10004"};
    for (const QString &videoId : own)
        queue.AddDownload(videoId, videoId);
    for (const QString &videoId : own)
        QTRY_VERIFY_WITH_TIMEOUT(isRunning(queue, videoId), 20000);
    // The lesson ahead stays Downloading but is paused, so isRunning is false for it.
    QCOMPARE(flag("10010", "pause"), QString("true"));
    // Either the queue has room for the student's 10004, or the lesson ahead isn't running: it
    // never holds a slot the student's own download needs.
    QVERIFY(!queue.IsQueueFull("10004") || !isRunning(queue, "10010"));

    // Once the student's are done it goes on and finishes.
    QVERIFY(m_server.setVideoLimits(0));
    for (const QString &videoId : own)
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf("10010"), int(VideoStatus::Complete), 60000);
    QVERIFY(ahead.AheadLessons().isEmpty());
}

QTEST_MAIN(TestFetchAhead)
#include "tst_fetchahead.moc"
