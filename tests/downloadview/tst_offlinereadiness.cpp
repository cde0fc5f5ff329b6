/*
 * Tests the offline-readiness check against lessons downloaded from a demo server. initTestCase
 * signs in and downloads three lessons once, and init runs before each test to confirm all three
 * are still complete and to mark their watch records uploaded. summaryText checks the sentence
 * formatter alone. wholeLessonsAreReady runs the checker directly.
 * damagedAndMissingAreOfferedAgain works through the download page: it corrupts one file, deletes
 * another, re-downloads both from the readiness view and checks again. That last test must leave
 * every lesson complete and uploaded, because init verifies this before the next test.
 */
#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "download/OfflineReadiness.h"
#include "downloadview/DownloadPage.h"
#include "downloadview/OfflineReadinessView.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/DemoStudent.h"
#include "tests/support/StoredVideoRow.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestWidgets.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

namespace {
// Each id is passed as both arguments of AddDownload and is also the server's file name in
// serverVideo.
const QStringList kLessons = {QStringLiteral("10001"), QStringLiteral("10002"), QStringLiteral("10003")};

// Returns -1 when the video has no stored row, so a QTRY wait keeps polling instead of reading a
// missing row as some status.
int statusOf(const QString &videoId)
{
    const QVariantMap row = StoredVideoRow(videoId);
    return row.isEmpty() ? -1 : row.value(QStringLiteral("status")).toInt();
}

// Changes the middle byte of the file in place and keeps its size, so only a content check can
// find the damage. For a 10-byte file the byte at offset 5 changes. Returns false when the file
// cannot be opened for writing or has fewer than 2 bytes.
bool flipOneByte(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() < 2)
        return false;
    const qint64 at = file.size() / 2;
    file.seek(at);
    char byte = 0;
    file.getChar(&byte);
    // getChar moved the position forward by one, so it is moved back to overwrite the same byte.
    file.seek(at);
    return file.putChar(char(byte ^ 0x5a));
}
} // namespace

// What a student sees before going offline: the lessons on disk checked
// against their seeds, the watch records still waiting for the school.
class TestOfflineReadiness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void summaryText_data();
    void summaryText();
    void wholeLessonsAreReady();
    void damagedAndMissingAreOfferedAgain();

private:
    // This is the server's own copy, which re-downloaded files are compared with byte for byte.
    QString serverVideo(const QString &videoId) const
    {
        return m_server.contentDir() + QStringLiteral("/www/video/") + videoId + QStringLiteral(".mp4");
    }
    void setUploaded(const QString &videoId, bool uploaded)
    {
        UpdateVideo(videoId, {{QStringLiteral("uploaded"), uploaded}}, false);
    }

    // It is declared before m_server, so it is constructed first and destroyed last.
    TestEnvironment m_env;
    DemoServer m_server;
};

void TestOfflineReadiness::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // The server must already be running here, because sign-in talks to it.
    QVERIFY(SignInDemoStudent(m_server, m_env.path(QStringLiteral("videos"))));

    // Three lessons downloaded the way a student does it.
    for (const QString &videoId : kLessons)
        DownloadQueue::Instance()->AddDownload(videoId, videoId);
    // Waits up to 60 s per lesson; if one never completes, the whole test case fails, since every
    // test depends on all three files.
    for (const QString &videoId : kLessons)
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 60000);
}

void TestOfflineReadiness::init()
{
    // Checks that the previous test left every lesson complete. It then sets every record to
    // uploaded, so each test decides for itself which records are waiting.
    for (const QString &videoId : kLessons) {
        QCOMPARE(statusOf(videoId), int(VideoStatus::Complete));
        setUploaded(videoId, true);
    }
}

void TestOfflineReadiness::summaryText_data()
{
    QTest::addColumn<int>("lessons");
    QTest::addColumn<int>("ready");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("text");
    // When ready equals lessons the sentence uses the "all" form with the lesson count. With 38
    // lessons and 36 ready it switches to the "N of M" form. Zero waiting records gives the
    // all-uploaded ending instead of a count.
    QTest::newRow("all ready, records waiting") << 38 << 38 << 2 << "全部 38 个课程可离线观看；2 条观看记录待上传";
    QTest::newRow("all ready, all sent") << 5 << 5 << 0 << "全部 5 个课程可离线观看；观看记录已全部上传";
    QTest::newRow("some not ready") << 38 << 36 << 0 << "38 个课程中 36 个可离线观看；观看记录已全部上传";
    // Zero lessons still counts as all ready.
    QTest::newRow("nothing downloaded") << 0 << 0 << 1 << "全部 0 个课程可离线观看；1 条观看记录待上传";
}

void TestOfflineReadiness::summaryText()
{
    QFETCH(int, lessons);
    QFETCH(int, ready);
    QFETCH(int, records);
    QFETCH(QString, text);
    QCOMPARE(OfflineReadiness::SummaryText(lessons, ready, records), text);
}

void TestOfflineReadiness::wholeLessonsAreReady()
{
    // Two records are waiting while the three files stay intact, so the only finding should be
    // about records.
    setUploaded(QStringLiteral("10002"), false);
    setUploaded(QStringLiteral("10003"), false);
    OfflineReadiness readiness(DownloadQueue::Instance());
    QSignalSpy finished(&readiness, &OfflineReadiness::finished);
    QSignalSpy progress(&readiness, &OfflineReadiness::progress);
    readiness.Start();
    // Start returns at once with the check still running; finished arrives later.
    QVERIFY(readiness.IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(readiness.Summary(), QStringLiteral("全部 3 个课程可离线观看；2 条观看记录待上传"));
    // The two waiting records produce a single RecordsWaiting finding, not one finding per record.
    QCOMPARE(readiness.Findings().size(), 1);
    QCOMPARE(readiness.Findings().first().problem, OfflineReadiness::RecordsWaiting);
    QVERIFY(readiness.FreeBytes() > 0);
    // The last progress value is the number of lessons checked, here 3.
    QCOMPARE(progress.last().at(0).toInt(), 3);
    for (const QString &videoId : kLessons)
        QCOMPARE(statusOf(videoId), int(VideoStatus::Complete));
}

void TestOfflineReadiness::damagedAndMissingAreOfferedAgain()
{
    const QString damaged = kLessons.at(0);
    const QString missing = kLessons.at(1);
    const QString damagedPath = DownloadQueue::Instance()->GetVideoPath(damaged);
    const QString missingPath = DownloadQueue::Instance()->GetVideoPath(missing);
    // One lesson is corrupted, one is removed and the third has a waiting record. The expected
    // result is therefore 1 of 3 ready with 1 record waiting.
    QVERIFY(flipOneByte(damagedPath));
    QVERIFY(QFile::remove(missingPath));
    setUploaded(kLessons.at(2), false);

    DownloadPage page;
    page.resize(1200, 700);
    page.show();
    auto *tab = child<QPushButton>(&page, QStringLiteral("buttonOfflineReadiness"));
    auto *line = child<QLabel>(&page, QStringLiteral("labelOfflineReadiness"));
    QCOMPARE(tab->text(), QStringLiteral("离线可用"));
    // Before any check the line shows its not-checked text.
    QCOMPARE(line->text(), QStringLiteral("离线可用：尚未检查"));
    QTest::mouseClick(tab, Qt::LeftButton);
    auto *view = child<OfflineReadinessView>(&page, QStringLiteral("pageOfflineReadiness"));
    QTRY_VERIFY(view->isVisible());
    QVERIFY(tab->isChecked());

    const QString sentence = QStringLiteral("3 个课程中 1 个可离线观看；1 条观看记录待上传");
    auto *summary = child<QLabel>(view, QStringLiteral("labelReadinessSummary"));
    // No check button is clicked here; showing the view is enough for the summary to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(summary->text(), sentence, 60000);
    QCOMPARE(line->text(), QStringLiteral("离线可用：") + sentence);
    QCOMPARE(child<QProgressBar>(view, QStringLiteral("progressReadiness"))->value(), 1000);
    // Three problems are listed: the damaged file, the missing file and the waiting record.
    QCOMPARE(child<QListWidget>(view, QStringLiteral("listReadinessProblems"))->count(), 3);

    // Neither counts as downloaded any more: the player's list leaves them
    // out, and they wait in the download list, paused.
    for (const QString &videoId : {damaged, missing}) {
        // A failed lesson goes back to Downloading with pause stored as the string "true", so it
        // waits in the download list.
        QCOMPARE(statusOf(videoId), int(VideoStatus::Downloading));
        QCOMPARE(StoredVideoRow(videoId).value("pause").toString(), QStringLiteral("true"));
    }
    // The damaged file keeps a downloaded size below its total, and the missing one is reset to 0.
    QVERIFY(StoredVideoRow(damaged).value("downsize").toLongLong() < StoredVideoRow(damaged).value("totalsize").toLongLong());
    QCOMPARE(StoredVideoRow(missing).value("downsize").toLongLong(), 0);

    // The remedy: fetched again, both whole.
    for (const QString &videoId : {damaged, missing}) {
        // Each problem's button is named after its video id, and it is disabled once clicked.
        auto *again = child<QPushButton>(view, QStringLiteral("buttonRedownload_") + videoId);
        QCOMPARE(again->text(), QStringLiteral("重新下载"));
        QTest::mouseClick(again, Qt::LeftButton);
        QVERIFY(!again->isEnabled());
    }
    for (const QString &videoId : {damaged, missing})
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 60000);
    QCOMPARE(ReadTestFile(damagedPath), ReadTestFile(serverVideo(damaged)));
    QCOMPARE(ReadTestFile(missingPath), ReadTestFile(serverVideo(missing)));

    // Marks the last record uploaded and checks again by hand. This leaves the all-ready state
    // that a later init expects.
    setUploaded(kLessons.at(2), true);
    QTest::mouseClick(child<QPushButton>(view, QStringLiteral("buttonReadinessCheck")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(summary->text(), QStringLiteral("全部 3 个课程可离线观看；观看记录已全部上传"), 60000);
    QCOMPARE(child<QListWidget>(view, QStringLiteral("listReadinessProblems"))->count(), 0);
}

QTEST_MAIN(TestOfflineReadiness)
#include "tst_offlinereadiness.moc"
