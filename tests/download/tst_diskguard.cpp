/*
 * Checks DiskGuard's reserve formula and how DownloadQueue holds and resumes a lesson when free
 * space runs short. A small tmpfs is mounted over the video folder inside a private mount
 * namespace, which main enters before Qt starts any thread. initTestCase starts the demo server
 * with a 16 MiB lesson, signs in a student and lowers the reserve to 4 MiB. init empties VideoList
 * and clears server faults, and cleanup detaches the mount, so each test starts from no rows and a
 * fresh disk. The tests follow the queue through QSignalSpy on updateItem and diskSpaceShort and
 * through the stored row's status, waiting, pause and downsize.
 */
#include "core/AppValues.h"
#include "download/DiskGuard.h"
#include "download/DownloadQueue.h"
#include "downloadview/DownloadTableText.h"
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
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kReserve = 4 * kMiB;
const QString kBigVideo = QStringLiteral("90001");
// Set by main before any thread exists: a mount namespace can only be
// entered by a process with one thread.
QString g_mountProblem;

// Gives -1 when the video has no row, so a missing row never matches a real status.
int statusOf(const QString &videoId)
{
    const QVariantMap row = StoredVideoRow(videoId);
    return row.isEmpty() ? -1 : row.value(QStringLiteral("status")).toInt();
}

// Reads one column of the stored row as text; the tests compare boolean columns with "true" and
// "false".
QString flag(const QString &videoId, const char *column)
{
    return StoredVideoRow(videoId).value(QLatin1String(column)).toString();
}

// The last reason the queue announced for the video, with the row's other
// keys merged in as the download table merges them.
QVariantMap shownRecord(const QSignalSpy &spy, const QString &videoId)
{
    // Updates for the video are merged in arrival order. A later value replaces an earlier one,
    // and keys a later update leaves out keep their earlier value, so a cleared waitreason reads
    // empty while the title stays.
    QVariantMap record;
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.at(0).toString() != videoId)
            continue;
        const QVariantMap update = arguments.at(1).toMap();
        for (auto it = update.constBegin(); it != update.constEnd(); ++it)
            record.insert(it.key(), it.value());
    }
    return record;
}

// Space available to this process on the file system that holds the folder.
qint64 freeBytes(const QString &folder)
{
    return QStorageInfo(folder).bytesAvailable();
}
} // namespace

// The disk guard on a small file system of its own (tmpfs in a private mount
// namespace), with a reserve of a few MiB instead of the client's 1 GiB.
class TestDiskGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reserveIsTheLargerOfFloorAndShare_data();
    void reserveIsTheLargerOfFloorAndShare();
    void lessonThatWouldNotFitWaitsUntilSpaceComes();
    void diskFilledWhileDownloadingPausesAndResumes();

private:
    // Mounts a tmpfs of the given size (mode 0700) over the video folder and records that in
    // m_mounted so cleanup can undo it. It fails without the namespace set up in main.
    bool mountSmall(qint64 bytes);
    // Remounts with a new size in place and keeps the files, so a waiting download sees the extra
    // space without being restarted.
    bool resize(qint64 bytes);
    QString videoFolder() const { return m_env.path(QStringLiteral("videos")); }
    QString serverVideo(const QString &videoId) const
    {
        return m_server.contentDir() + QStringLiteral("/www/video/") + videoId + QStringLiteral(".mp4");
    }

    TestEnvironment m_env;
    DemoServer m_server;
    bool m_mounted = false;
};

bool TestDiskGuard::mountSmall(qint64 bytes)
{
    // The mount point must exist before the mount.
    QDir().mkpath(videoFolder());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(videoFolder()).constData(), "tmpfs", 0, options.constData()) != 0) {
        qWarning() << "cannot mount a small file system:" << std::strerror(errno);
        return false;
    }
    m_mounted = true;
    return true;
}

bool TestDiskGuard::resize(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("tmpfs", QFile::encodeName(videoFolder()).constData(), "tmpfs", MS_REMOUNT, options.constData())
           == 0;
}

void TestDiskGuard::initTestCase()
{
    // Skipping in initTestCase skips every test in the class.
    if (!g_mountProblem.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small file system for the disk guard: ") + g_mountProblem));
    QVERIFY2(m_server.start({QStringLiteral("--big-video"), QStringLiteral("16")}), qPrintable(m_server.errorText()));
    QVERIFY(SignInDemoStudent(m_server, videoFolder()));
    // Floor of 4 MiB and 5 percent. On a 16 MiB disk the share is 0.8 MiB, so the reserve is the 4
    // MiB floor.
    DiskGuard::SetReserve(kReserve, 5);
}

void TestDiskGuard::init()
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    // Rows left by an earlier test would hand their status to the next one.
    QSqlQuery(db).exec(QStringLiteral("delete from VideoList"));
    QVERIFY(m_server.clearFaults());
}

void TestDiskGuard::cleanup()
{
    // A detached unmount succeeds even while the download engine still holds files open.
    if (m_mounted)
        ::umount2(QFile::encodeName(videoFolder()).constData(), MNT_DETACH);
    m_mounted = false;
}

void TestDiskGuard::reserveIsTheLargerOfFloorAndShare_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("reserve");
    constexpr qint64 kGiB = 1024 * kMiB;
    // 5 percent of 4 GiB is 0.2 GiB, below the 1 GiB floor.
    QTest::newRow("small disk: the floor") << 4 * kGiB << kGiB;
    // 5 percent of 20 GiB is exactly 1 GiB, so floor and share tie.
    QTest::newRow("20 GiB: the floor") << 20 * kGiB << kGiB;
    // The expected value divides by 100 before multiplying by 5: 1099511627776 / 100 =
    // 10995116277, times 5 gives 54975581385.
    QTest::newRow("1 TiB: five percent") << 1024 * kGiB << 1024 * kGiB / 100 * 5;
}

void TestDiskGuard::reserveIsTheLargerOfFloorAndShare()
{
    QFETCH(qint64, total);
    QFETCH(qint64, reserve);
    // The formula is checked with the client's 1 GiB floor, and the 4 MiB test reserve is restored
    // afterwards for the later tests.
    DiskGuard::SetReserve(1024 * kMiB, 5);
    QCOMPARE(DiskGuard::Reserve(total), reserve);
    DiskGuard::SetReserve(kReserve, 5);
}

void TestDiskGuard::lessonThatWouldNotFitWaitsUntilSpaceComes()
{
    // 16 MiB do not fit into 16 MiB less the reserve.
    QVERIFY(mountSmall(16 * kMiB));
    DownloadQueue queue;
    QSignalSpy updates(&queue, &DownloadQueue::updateItem);
    QSignalSpy shortage(&queue, &DownloadQueue::diskSpaceShort);
    queue.AddDownload(kBigVideo, QStringLiteral("big"));
    // Exactly one shortage signal, carrying true.
    QTRY_COMPARE_WITH_TIMEOUT(shortage.count(), 1, 20000);
    QCOMPARE(shortage.first().first().toBool(), true);
    // Waiting but not paused: the guard is holding it, not the user.
    QCOMPARE(flag(kBigVideo, "waiting"), QString("true"));
    QCOMPARE(flag(kBigVideo, "pause"), QString("false"));
    const QVariantMap shown = shownRecord(updates, kBigVideo);
    QCOMPARE(shown.value("waitreason").toString(), QString("磁盘空间不足"));
    // The table title carries the wait reason in full-width parentheses.
    QCOMPARE(DownloadTableText::TitleWithState(shown), shown.value("title").toString() + "（磁盘空间不足）");
    // Nothing of it was written: the file system is as empty as it was.
    QTest::qWait(1500);
    // While it waits, no library task exists for it.
    QVERIFY(!queue.HasLibraryTask(kBigVideo));
    QVERIFY(freeBytes(videoFolder()) > 15 * kMiB);

    // Space comes (a larger disk here): it starts by itself and completes.
    QVERIFY(resize(48 * kMiB));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(kBigVideo), int(VideoStatus::Complete), 60000);
    QCOMPARE(shownRecord(updates, kBigVideo).value("waitreason").toString(), QString());
    // The shortage signal ends on false once space is back.
    QTRY_COMPARE_WITH_TIMEOUT(shortage.last().first().toBool(), false, 5000);
    QCOMPARE(ReadTestFile(queue.GetVideoPath(kBigVideo)), ReadTestFile(serverVideo(kBigVideo)));
}

void TestDiskGuard::diskFilledWhileDownloadingPausesAndResumes()
{
    // On 40 MiB, the 16 MiB lesson fits with the 4 MiB reserve to spare, so it starts.
    QVERIFY(mountSmall(40 * kMiB));
    // Slow enough that the disk fills long before the lesson is done.
    QVERIFY(m_server.setVideoLimits(kMiB));
    DownloadQueue queue;
    QSignalSpy updates(&queue, &DownloadQueue::updateItem);
    QSignalSpy shortage(&queue, &DownloadQueue::diskSpaceShort);
    queue.AddDownload(kBigVideo, QStringLiteral("big"));
    // At least 2 MiB arrive with no shortage reported.
    QTRY_VERIFY_WITH_TIMEOUT(StoredVideoRow(kBigVideo).value("downsize").toLongLong() >= 2 * kMiB, 30000);
    QCOMPARE(shortage.count(), 0);

    // Another program fills the disk up to a little above the reserve.
    const QString filler = videoFolder() + QStringLiteral("/filler.bin");
    {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray chunk(int(kMiB), 'f');
        // Writes 1 MiB chunks until at most 6 MiB are free, which leaves between 5 and 6 MiB. The
        // running lesson then eats towards the 4 MiB reserve.
        while (freeBytes(videoFolder()) > kReserve + 2 * kMiB)
            QVERIFY(file.write(chunk) == chunk.size());
    }
    QTRY_COMPARE_WITH_TIMEOUT(shortage.count(), 1, 20000);
    QCOMPARE(shortage.first().first().toBool(), true);
    // The waiting flag may reach the row after the signal, so it is polled.
    QTRY_COMPARE_WITH_TIMEOUT(flag(kBigVideo, "waiting"), QString("true"), 5000);
    QCOMPARE(shownRecord(updates, kBigVideo).value("waitreason").toString(), QString("磁盘空间不足"));
    // Paused: the lesson's bytes stand still and the reserve stays free.
    QTest::qWait(1500);
    // Two samples 2.5 s apart: downsize must not change, and free space may drop by at most 1 MiB
    // of buffered data.
    const qint64 doneWhilePaused = StoredVideoRow(kBigVideo).value("downsize").toLongLong();
    const qint64 freeWhilePaused = freeBytes(videoFolder());
    QTest::qWait(2500);
    QCOMPARE(StoredVideoRow(kBigVideo).value("downsize").toLongLong(), doneWhilePaused);
    QVERIFY2(freeBytes(videoFolder()) >= freeWhilePaused - kMiB, "the paused lesson went on writing");
    QVERIFY(freeBytes(videoFolder()) > kReserve / 2);
    // Being held does not change the row's status from Downloading.
    QCOMPARE(statusOf(kBigVideo), int(VideoStatus::Downloading));

    // The space comes back: it goes on by itself and the file is whole.
    QVERIFY(m_server.setVideoLimits(0));
    QVERIFY(QFile::remove(filler));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(kBigVideo), int(VideoStatus::Complete), 60000);
    QCOMPARE(shortage.last().first().toBool(), false);
    QCOMPARE(flag(kBigVideo, "waiting"), QString("false"));
    QCOMPARE(ReadTestFile(queue.GetVideoPath(kBigVideo)), ReadTestFile(serverVideo(kBigVideo)));
}

// The namespace must be entered while the process is still single-threaded, before
// QCoreApplication. A failure is recorded in g_mountProblem so that initTestCase can skip instead
// of aborting.
int main(int argc, char **argv)
{
    // Mounts made here stay inside this process and its children.
    if (::unshare(CLONE_NEWNS) != 0)
        g_mountProblem = QStringLiteral("cannot enter a mount namespace of its own (%1; needs root)")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        g_mountProblem = QStringLiteral("cannot make the mounts private (%1)")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QCoreApplication app(argc, argv);
    TestDiskGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskguard.moc"
