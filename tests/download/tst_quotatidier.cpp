/*
 * Runs QuotaTidier against a running DemoServer and the signed-in demo student's real store and
 * downloads. Before each test, init downloads any of the five lessons that is missing, ends their
 * seeding, and clears notes, loops and coverage. It then marks the lessons as watched to their end
 * and uploaded, on successive days with the first lesson oldest. Each test sets the video quota
 * relative to FolderBytes and checks which lessons Tidy removes, oldest first, passing over
 * lessons held by a note, a loop, playback, seeding, a waiting record or an unfinished watch. A
 * removal shows as the lessonRemoved signal, a Removals entry, status -1 and a deleted file.
 */
#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "download/QuotaTidier.h"
#include "downloadview/OfflineReadinessView.h"
#include "shell/SettingsDialog.h"
#include "store/ClassRecords.h"
#include "store/CoverageRanges.h"
#include "store/LessonLoops.h"
#include "store/LessonNotes.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "store/WatchCoverageTable.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/DemoStudent.h"
#include "tests/support/StoredVideoRow.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Watched in this order, the first longest ago.
const QStringList kLessons = {QStringLiteral("10001"), QStringLiteral("10002"), QStringLiteral("10003"),
                              QStringLiteral("10004"), QStringLiteral("10005")};

// Returns -1 when the video has no stored row. This tells a removed record apart from every real
// status.
int statusOf(const QString &videoId)
{
    const QVariantMap row = StoredVideoRow(videoId);
    return row.isEmpty() ? -1 : row.value(QStringLiteral("status")).toInt();
}

int lengthOf(const QString &videoId)
{
    // A missing row yields an empty map, so the length then reads as 0.
    return StoredVideoRow(videoId).value(QStringLiteral("videotime")).toInt();
}

// Watched `daysAgo` days ago, to its end or only `position` seconds in.
void setWatched(const QString &videoId, int daysAgo, int position = -1)
{
    // A position of -1 stands for the full length, meaning watched to its end. "uploaded" true
    // marks the watch record as already sent.
    UpdateVideo(videoId,
                {{QStringLiteral("watchtime"), QDateTime::currentDateTime().addDays(-daysAgo)},
                 {QStringLiteral("playtime"), position < 0 ? lengthOf(videoId) : position},
                 {QStringLiteral("uploaded"), true}},
                false);
}
} // namespace

// The video folder kept within its quota by removing lessons the student
// watched to their end, with real downloads from the demo school and the
// student's real database.
class TestQuotaTidier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void keepsWhatTheStudentStillNeeds_data();
    void keepsWhatTheStudentStillNeeds();
    void removesUntilTheFolderFits_data();
    void removesUntilTheFolderFits();
    void seedingLessonGoesWhenItsSeedingEnds();
    void finishedDownloadMakesRoom();
    void readinessViewListsTheRemoval();
    void settingInTheDownloadTab();

private:
    QString root() const { return DownloadQueue::VideoRoot(); }
    // Waits up to a minute for the real download from the demo school to reach Complete.
    void download(const QString &videoId)
    {
        DownloadQueue::Instance()->AddDownload(videoId, videoId);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(videoId), int(VideoStatus::Complete), 60000);
    }
    // Every finished lesson past its seeding time.
    void endSeeding()
    {
        // Twelve countdown steps, enough for every finished lesson to stop seeding; init then
        // checks that no library task is left.
        for (int minute = 0; minute <= 11; ++minute)
            DownloadQueue::Instance()->CountDownSeeding();
    }
    // A lesson with its record and whole file in place.
    bool isKept(const QString &videoId) const
    {
        // Kept means a Complete record, a known path and a file of non-zero size on disk.
        const QString path = DownloadQueue::Instance()->GetVideoPath(videoId);
        return statusOf(videoId) == VideoStatus::Complete && !path.isEmpty() && QFileInfo(path).size() > 0;
    }
    qint64 fileBytes(const QString &videoId) const
    {
        return QFileInfo(DownloadQueue::Instance()->GetVideoPath(videoId)).size();
    }

    TestEnvironment m_env;
    DemoServer m_server;
    // Each lesson's path is recorded before a test runs. After a removal the record is gone, so
    // these paths are what the test uses to check that the file went too.
    QHash<QString, QString> m_paths;
};

void TestQuotaTidier::initTestCase()
{
    // Starts the server and signs in once for the whole run, with the video folder inside the test
    // environment.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    QVERIFY(SignInDemoStudent(m_server, m_env.path(QStringLiteral("videos"))));
}

void TestQuotaTidier::init()
{
    // A quota of 0 means no quota, as the "no quota" row shows, so nothing is tidied while lessons
    // are fetched again.
    SetAppValue(ValueNames::kVideoQuota, 0);
    // What an earlier case removed is downloaded again, the student's way.
    for (const QString &videoId : kLessons) {
        if (!isKept(videoId)) {
            // A lesson whose record remains but which is no longer kept has its task deleted
            // first, so AddDownload starts it afresh.
            if (statusOf(videoId) != -1)
                DownloadQueue::Instance()->DeleteTask(videoId);
            download(videoId);
        }
        m_paths.insert(videoId, DownloadQueue::Instance()->GetVideoPath(videoId));
    }
    endSeeding();
    for (int i = 0; i < kLessons.size(); ++i) {
        const QString &videoId = kLessons.at(i);
        // Confirms that endSeeding stopped every lesson's seeding before the watch data is reset.
        QVERIFY(!DownloadQueue::Instance()->HasLibraryTask(videoId));
        for (const LessonNote &note : LessonNotes::ForVideo(videoId, 0))
            QVERIFY(LessonNotes::Remove(note.id));
        QVERIFY(LessonLoops::Clear(videoId));
        QVERIFY(WatchCoverageTable::Write(videoId, CoverageRanges()));
        // The first lesson is watched 30 days ago and the fifth 26 days ago, which makes the first
        // one the oldest candidate.
        setWatched(videoId, 30 - i);
    }
    // Clears the stored list of tidied lessons, so each test's removal log starts empty.
    RemoveUserValue(ValueNames::kTidiedLessons);
}

void TestQuotaTidier::keepsWhatTheStudentStillNeeds_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<int>("expectedHold");
    QTest::addColumn<QString>("removed");
    const QString oldest = kLessons.at(0);
    const QString next = kLessons.at(1);
    // Any hold on the oldest lesson moves the removal on to the next oldest; with no hold, the
    // oldest lesson goes.
    QTest::newRow("nothing holds the oldest") << "" << int(QuotaTidier::Free) << oldest;
    QTest::newRow("a note on the oldest") << "note" << int(QuotaTidier::HasNotes) << next;
    QTest::newRow("a loop on the oldest") << "loop" << int(QuotaTidier::HasLoop) << next;
    QTest::newRow("the oldest plays") << "playing" << int(QuotaTidier::Playing) << next;
    QTest::newRow("the oldest still seeds") << "seeding" << int(QuotaTidier::Seeding) << next;
    QTest::newRow("its watch record waits") << "record" << int(QuotaTidier::RecordWaiting) << next;
    QTest::newRow("the oldest half watched") << "half" << int(QuotaTidier::NotWatched) << next;
    // Watched through by coverage, its position back at the start.
    QTest::newRow("the next covered, not at its end") << "covered" << int(QuotaTidier::NotWatched) << next;
}

void TestQuotaTidier::keepsWhatTheStudentStillNeeds()
{
    QFETCH(QString, hold);
    QFETCH(int, expectedHold);
    QFETCH(QString, removed);
    const QString oldest = kLessons.at(0);
    QuotaTidier tidier(DownloadQueue::Instance());
    QSignalSpy removals(&tidier, &QuotaTidier::lessonRemoved);

    if (hold == QLatin1String("note")) {
        QVERIFY(LessonNotes::Add(oldest, 3, QStringLiteral("细胞膜的转运方式")) > 0);
    } else if (hold == QLatin1String("loop")) {
        QVERIFY(LessonLoops::Write({oldest, 2, 6, 0}));
    } else if (hold == QLatin1String("playing")) {
        tidier.LessonStarted(oldest);
    } else if (hold == QLatin1String("seeding")) {
        // Fetched again just now: it seeds for its classmates.
        DownloadQueue::Instance()->DeleteTask(oldest);
        download(oldest);
        QVERIFY(DownloadQueue::Instance()->HasLibraryTask(oldest));
        setWatched(oldest, 30);
    } else if (hold == QLatin1String("record")) {
        // An unsent watch record holds the lesson even though it was watched to its end.
        UpdateVideo(oldest, {{QStringLiteral("uploaded"), false}}, false);
    } else if (hold == QLatin1String("half") || hold == QLatin1String("covered")) {
        const int length = lengthOf(oldest);
        setWatched(oldest, 30, length / 2);
        CoverageRanges half;
        half.Add(0, length / 2);
        QVERIFY(WatchCoverageTable::Write(oldest, half));
        if (hold == QLatin1String("covered")) {
            const QString next = kLessons.at(1);
            setWatched(next, 29, 1);
            CoverageRanges whole;
            whole.Add(0, lengthOf(next));
            QVERIFY(WatchCoverageTable::Write(next, whole));
            // Shows that full coverage frees a lesson even when its position has gone back near
            // the start.
            QCOMPARE(tidier.HoldOf(next), QuotaTidier::Free);
        }
    }
    QCOMPARE(int(tidier.HoldOf(oldest)), expectedHold);

    // One byte over: one lesson has to go.
    SetAppValue(ValueNames::kVideoQuota, QuotaTidier::FolderBytes(root()) - 1);
    // Measured before Tidy runs, because the file will be gone afterwards.
    const qint64 bytes = fileBytes(removed);
    QCOMPARE(tidier.Tidy(), QStringList{removed});

    QCOMPARE(statusOf(removed), -1);
    QVERIFY(!QFileInfo::exists(m_paths.value(removed)));
    for (const QString &videoId : kLessons) {
        if (videoId != removed)
            QVERIFY2(isKept(videoId), qPrintable(videoId));
    }
    QVERIFY(QuotaTidier::FolderBytes(root()) <= QuotaTidier::QuotaBytes());
    QCOMPARE(removals.count(), 1);
    QCOMPARE(removals.first().at(0).toString(), removed);
    const QList<QuotaTidier::Removal> log = QuotaTidier::Removals();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().videoId, removed);
    QCOMPARE(log.first().bytes, bytes);
    // Under the quota now: a second pass leaves everything.
    QCOMPARE(tidier.Tidy(), QStringList());
}

void TestQuotaTidier::removesUntilTheFolderFits_data()
{
    QTest::addColumn<QString>("quota"); // how far under the folder's size
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("no quota") << "none" << QStringList();
    QTest::newRow("the folder fits exactly") << "fits" << QStringList();
    QTest::newRow("two lessons over") << "two" << QStringList{kLessons.at(0), kLessons.at(1)};
    QTest::newRow("quota below everything") << "tiny" << kLessons;
}

void TestQuotaTidier::removesUntilTheFolderFits()
{
    QFETCH(QString, quota);
    QFETCH(QStringList, removed);
    const qint64 folder = QuotaTidier::FolderBytes(root());
    QVERIFY(folder > 0);
    if (quota == QLatin1String("fits"))
        SetAppValue(ValueNames::kVideoQuota, folder);
    else if (quota == QLatin1String("two"))
        SetAppValue(ValueNames::kVideoQuota, folder - fileBytes(kLessons.at(0)) - 1);
    else if (quota == QLatin1String("tiny"))
        SetAppValue(ValueNames::kVideoQuota, 1);
    QuotaTidier tidier(DownloadQueue::Instance());
    QCOMPARE(tidier.Tidy(), removed);
    // The log grows by exactly one entry for each lesson removed.
    QCOMPARE(QuotaTidier::Removals().size(), removed.size());
    for (const QString &videoId : kLessons)
        QCOMPARE(isKept(videoId), !removed.contains(videoId));
}

void TestQuotaTidier::seedingLessonGoesWhenItsSeedingEnds()
{
    // Only the oldest was watched to its end, and it seeds.
    const QString oldest = kLessons.at(0);
    DownloadQueue::Instance()->DeleteTask(oldest);
    download(oldest);
    setWatched(oldest, 30);
    for (int i = 1; i < kLessons.size(); ++i)
        setWatched(kLessons.at(i), 30 - i, 1);
    SetAppValue(ValueNames::kVideoQuota, QuotaTidier::FolderBytes(root()) - 1);
    QuotaTidier tidier(DownloadQueue::Instance());
    // A short retry interval lets the tidier try again by itself once the oldest lesson stops
    // seeding, without another call to Tidy.
    tidier.SetRetryInterval(100);
    // The only candidate is still seeding, so this pass removes nothing.
    QCOMPARE(tidier.Tidy(), QStringList());
    QVERIFY(isKept(oldest));
    // The seeding countdown runs out: the next pass takes it.
    endSeeding();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(oldest), -1, 20000);
    QVERIFY(!QFileInfo::exists(m_paths.value(oldest)));
    for (int i = 1; i < kLessons.size(); ++i)
        QVERIFY(isKept(kLessons.at(i)));
}

void TestQuotaTidier::finishedDownloadMakesRoom()
{
    const QString newest = kLessons.last();
    DownloadQueue::Instance()->DeleteTask(newest);
    QuotaTidier tidier(DownloadQueue::Instance());
    // The folder fits now; the next finished download takes it over.
    SetAppValue(ValueNames::kVideoQuota, QuotaTidier::FolderBytes(root()));
    QCOMPARE(tidier.Tidy(), QStringList());
    QSignalSpy removals(&tidier, &QuotaTidier::lessonRemoved);
    DownloadQueue::Instance()->AddDownload(newest, newest);
    QTRY_COMPARE_WITH_TIMEOUT(removals.count(), 1, 60000);
    QCOMPARE(removals.first().at(0).toString(), kLessons.first());
    // The lesson that just finished stays; the oldest lesson watched to its end is removed to make
    // room.
    QVERIFY(isKept(newest));
    QCOMPARE(statusOf(kLessons.first()), -1);
}

void TestQuotaTidier::readinessViewListsTheRemoval()
{
    SetAppValue(ValueNames::kVideoQuota, QuotaTidier::FolderBytes(root()) - 1);
    QuotaTidier tidier(DownloadQueue::Instance());
    // Removes the oldest lesson, so the readiness view has a removal to report.
    QCOMPARE(tidier.Tidy(), QStringList{kLessons.first()});
    OfflineReadinessView view;
    view.show();
    QSignalSpy finished(view.Readiness(), &OfflineReadiness::finished);
    // Starts a readiness check; its finished signal is what the test waits for.
    view.SwitchActive(QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    auto *list = view.findChild<QListWidget *>(QStringLiteral("listReadinessProblems"));
    QVERIFY(list);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), kLessons.first());
    // Each problem row carries the video id in UserRole and the kind of problem in UserRole + 1.
    QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("removed"));
    // The summary counts the four lessons left after the removal.
    QCOMPARE(view.Readiness()->Summary(), QStringLiteral("全部 4 个课程可离线观看；观看记录已全部上传"));
    auto *space = view.findChild<QLabel *>(QStringLiteral("labelReadinessSpace"));
    QVERIFY(space);
    QVERIFY2(space->text().contains(QStringLiteral("保留空间")), qPrintable(space->text()));
}

void TestQuotaTidier::settingInTheDownloadTab()
{
    int saved = 0;
    // Counts settings saves, so the test can confirm each OK click saves exactly once.
    SetSettingsSavedSink([&saved] { ++saved; });
    const qint64 gib = qint64(1) << 30;
    // An exact byte count the box shows rounded survives a save that did not touch it.
    SetAppValue(ValueNames::kVideoQuota, 12345);
    {
        SettingsDialog dialog(nullptr, QStringLiteral("download"));
        auto *spin = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("spinVideoQuota"));
        QVERIFY(spin);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("buttonOk")), Qt::LeftButton);
    }
    QCOMPARE(AppValue(ValueNames::kVideoQuota).toLongLong(), 12345);
    QCOMPARE(saved, 1);

    SetAppValue(ValueNames::kVideoQuota, 0);
    {
        SettingsDialog dialog(nullptr, QStringLiteral("download"));
        auto *spin = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("spinVideoQuota"));
        QCOMPARE(spin->value(), 0.0);
        // At 0, meaning no quota, the box shows its special text instead of a number.
        QCOMPARE(spin->text(), QStringLiteral("不限"));
        // The box counts in GiB: 2.5 becomes 5 × 2^30 / 2 = 2,684,354,560 bytes.
        spin->setValue(2.5);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("buttonOk")), Qt::LeftButton);
    }
    QCOMPARE(saved, 2);
    QCOMPARE(AppValue(ValueNames::kVideoQuota).toLongLong(), 5 * gib / 2);
    // Saved both as an app value and as the user's own setting.
    QCOMPARE(UserValue(ValueNames::kVideoQuota).toLongLong(), 5 * gib / 2);
    QCOMPARE(QuotaTidier::QuotaBytes(), 5 * gib / 2);
    SetAppValue(ValueNames::kVideoQuota, 0);
    // The app value is cleared first, so LoadSettings must restore 2.5 GiB from the user's stored
    // setting.
    LoadSettings();
    QCOMPARE(AppValue(ValueNames::kVideoQuota).toLongLong(), 5 * gib / 2);
    // Unhooks the counter and clears the quota, so later tests start with no quota.
    SetSettingsSavedSink(nullptr);
    SetAppValue(ValueNames::kVideoQuota, 0);
}

// Uses the full application because the tests open the readiness view and the settings dialog.
QTEST_MAIN(TestQuotaTidier)
#include "tst_quotatidier.moc"
