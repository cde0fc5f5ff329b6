/*
 * Runs PeerSession against real files on loopback. Each test builds random content and wraps it in
 * a seed with SeedMaker, usually naming a local StaticWebServer as its web seed. It adds the seed
 * as a task, then polls Progress, VerifiedPieces or the save folder until a timeout runs out. The
 * private start helper gives each session its own port window, so several sessions in one run do
 * not collide. Several tests stop a session, then keep, damage or swap the ".dlbt" companion
 * beside the file, and compare the server's BytesServed after a restart with what was already
 * done. Rate tests time a whole download and compare its average speed with the configured limit.
 */
#include "download/peer/PeerSession.h"
#include "download/peer/SeedMaker.h"
#include "tests/support/StaticWebServer.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Equals 1,048,576 bytes; lesson sizes are whole multiples, so 3 * kMiB is 3,145,728.
constexpr int kMiB = 1024 * 1024;

// Gives the same bytes for the same seed, so a test can compare a download with its source.
// Different seeds give distinct files of equal size.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // Fills size / 4 whole 32-bit words, so every byte is set only when size is a multiple of 4.
    // For example, 40000 gives 10000 words.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Wraps the completion flag in one expression so it can sit inside the QTRY_* polling macros.
bool isComplete(const PeerSession &session, PeerTaskId task)
{
    const PeerTaskProgress progress = session.Progress(task);
    return progress.complete;
}

// A bencoded seed around an info dictionary body (keys in sorted order).
QByteArray seedWithInfo(const QByteArray &infoBody)
{
    // For example, the body "4:name2:ok" gives "d4:infod4:name2:okee". The first trailing e closes
    // the info dictionary and the second closes the outer one.
    return "d4:infod" + infoBody + "ee";
}

QByteArray text(const QByteArray &value)
{
    // Bencodes a byte string as its length, a colon, then the bytes, so ".." becomes "2:..".
    return QByteArray::number(value.size()) + ':' + value;
}

// Holds a single 20-byte piece hash. Each hostile row below then differs from a complete
// single-piece info dictionary only in the part it tests.
const QByteArray kPieces = "6:pieces20:" + QByteArray(20, 'x');
// One piece of 16384 bytes matches the rows' "length" of 16384. In sorted key order, "piece
// length" comes before "pieces" because a space sorts before "s".
const QByteArray kPieceLength = "12:piece lengthi16384e";

// A lesson of random bytes on a plain web server on loopback, a seed naming
// that server as its web seed, and an empty folder to download into.
struct WebSeededLesson
{
    // `rateLimit`: the server's bytes per second per connection, 0 for none.
    WebSeededLesson(int size, quint32 randomSeed, qint64 rateLimit = 0)
        : content(randomBytes(size, randomSeed))
        , written(WriteTestFile(web.filePath("lesson.mp4"), content))
        , server(web.path(), rateLimit)
    {
        // If the file could not be written or the server did not start, no seed is made. The seed
        // then stays empty, IsReady reports false, and every test checks IsReady before using it.
        if (written && server.IsRunning())
            seed = SeedMaker::Make(web.filePath("lesson.mp4"), {server.Url("lesson.mp4")});
    }
    // Tests check this first, because the constructor leaves seed empty when it cannot set the
    // lesson up.
    bool IsReady() const { return !seed.isEmpty(); }

    // Declared before content, written and server, so the folder exists when the initializer list
    // writes the file into it and the server is pointed at it.
    QTemporaryDir web;
    // The download target. It starts empty, so any file or companion in it comes from the session.
    QTemporaryDir save;
    const QByteArray content;
    const bool written;
    // Serves web.path(). Its BytesServed count is what the resume tests compare before and after a
    // restart.
    StaticWebServer server;
    // Empty unless the file was written and the server is running.
    QByteArray seed;
};

} // namespace

// Each slot with a _data partner runs once per row that partner adds.
class TestPeerSession : public QObject
{
    Q_OBJECT

private slots:
    void listensOnFirstFreePort();
    void downloadsFromWebSeedAndPauses();
    void heldBackTaskIsNotComplete();
    void firstFilePath_data();
    void firstFilePath();
    void refusesUnsafeSeeds_data();
    void refusesUnsafeSeeds();
    void writesCompanionWhileDownloading();
    void continuesFromCompanionFile();
    void ignoresCompanionOfAnotherSeed();
    void unusableCompanionFallsBack_data();
    void unusableCompanionFallsBack();
    void servesPeerToPeerWithoutWebSeed();
    void limitsBindLoopbackPeers_data();
    void limitsBindLoopbackPeers();
    void limitSetWhileDownloadingBindsAtOnce();
    void releaseKeepsOrRemovesData_data();
    void releaseKeepsOrRemovesData();

private:
    // Distinct port ranges keep the sessions of one test run apart.
    void start(PeerSession &session)
    {
        // Each call moves on by 10 and asks for a window of six ports. The first session gets
        // 39110 to 39115 and the next 39120 to 39125, so two windows never share a port.
        m_nextPort += 10;
        session.Start(m_nextPort, m_nextPort + 5);
    }
    // Starts above the fixed 39050 to 39055 window of listensOnFirstFreePort, so those ports stay
    // apart from every helper-started session.
    int m_nextPort = 39100;
};

void TestPeerSession::listensOnFirstFreePort()
{
    const int first = 39050;
    // Holds the first port of the window, so the session has to pass over it.
    QTcpServer occupied;
    QVERIFY(occupied.listen(QHostAddress::Any, quint16(first)));

    PeerSession session;
    QSignalSpy listening(&session, &PeerSession::listening);
    // Called directly rather than through start, so that the window begins at the occupied port.
    session.Start(first, first + 5);
    QVERIFY(session.IsStarted());
    // Listening is reported asynchronously: IsStarted is already true, but the signal may come
    // later, so the test polls for it.
    QTRY_COMPARE_WITH_TIMEOUT(listening.count(), 1, 10000);
    QCOMPARE(session.ListenPort(), first + 1);
    // The signal's first argument carries the bound port: here 39051, one above the occupied
    // 39050.
    QCOMPARE(listening.first().first().toInt(), first + 1);
}

void TestPeerSession::downloadsFromWebSeedAndPauses()
{
    // At the 1 MiB/s download limit below, 3 MiB takes about three seconds. That leaves time to
    // see the task running and pause it.
    WebSeededLesson lesson(3 * kMiB, 1);
    QVERIFY(lesson.IsReady());

    PeerSession session;
    start(session);
    // Slow enough to be caught running, so that pausing has something to stop.
    session.SetLocalNetworkLimit(true, 0, kMiB);
    QString firstFile;
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path(), &firstFile);
    QVERIFY(task != 0);
    // The task reads the seed once and names its file as the seed does.
    QCOMPARE(firstFile, PeerSession::FirstFilePath(lesson.seed));
    QVERIFY(!firstFile.isEmpty());
    QVERIFY(!session.IsPaused(task));
    QCOMPARE(session.Progress(task).wanted, qint64(lesson.content.size()));

    QTRY_VERIFY_WITH_TIMEOUT(session.Progress(task).done > 0, 10000);
    // Kept so the test can check that pausing really changes the reported state.
    const int runningState = session.Progress(task).state;
    session.Pause(task);
    QVERIFY(session.IsPaused(task));
    QVERIFY(session.Progress(task).state != runningState);
    // Paused tasks leave their resume data beside the file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lesson.save.filePath("lesson.mp4.dlbt")), 5000);

    // The limit is lifted before resuming, so the rest arrives well within the 20-second wait.
    session.SetLocalNetworkLimit(true, 0, 0);
    session.Resume(task);
    QVERIFY(!session.IsPaused(task));
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(session, task), 20000);
    // A byte-for-byte comparison, so a resumed download that lost or repeated data fails here.
    QCOMPARE(ReadTestFile(lesson.save.filePath("lesson.mp4")), lesson.content);
}

void TestPeerSession::heldBackTaskIsNotComplete()
{
    // A student waits for the head: everything else is left out for the
    // moment (priority 0), so libtorrent has all it wants once the head is
    // there. The lesson is still not complete, and its size stays the whole.
    WebSeededLesson lesson(4 * kMiB, 7);
    QVERIFY(lesson.IsReady());
    PeerSession session;
    start(session);
    // Streaming is switched on before the task is added and off again at the end of the test.
    session.SetStreaming(true);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    const PeerPieceLayout layout = session.Layout(task);
    // More than four pieces ensure that focusing on pieces 0 and 1 leaves others unfetched, which
    // the held-back checks depend on.
    QVERIFY(layout.pieceCount > 4);
    session.FocusPieces(task, {0, 1});
    QTRY_VERIFY_WITH_TIMEOUT(session.VerifiedPieces(task).testBit(0) && session.VerifiedPieces(task).testBit(1),
                             20000);
    // Time for anything else the session would fetch, or a wrong completion, to show.
    QTest::qWait(1500);
    const PeerTaskProgress held = session.Progress(task);
    // The session could otherwise take "everything wanted is here" for completion; the lesson must
    // still count as incomplete.
    QVERIFY(!held.complete);
    QCOMPARE(held.wanted, qint64(lesson.content.size()));
    QVERIFY(held.done < held.wanted);
    // Fewer verified pieces than the layout has confirm the rest really stayed back.
    QVERIFY(session.VerifiedPieces(task).count(true) < layout.pieceCount);

    // Released, the rest comes (the web seed stayed or comes back) and
    // completes the lesson.
    session.FocusPieces(task, {});
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(session, task), 30000);
    QCOMPARE(session.Progress(task).done, qint64(lesson.content.size()));
    QCOMPARE(ReadTestFile(lesson.save.filePath("lesson.mp4")), lesson.content);
    session.SetStreaming(false);
}

void TestPeerSession::firstFilePath_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single file") << "lesson.mp4"
                                 << "lesson.mp4";
    QTest::newRow("folder") << "course/part/a.mp4"
                            << "course/part/a.mp4";
}

void TestPeerSession::firstFilePath()
{
    QFETCH(QString, layout);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    QVERIFY(WriteTestFile(folder.filePath(layout), randomBytes(40000, 2)));
    // Takes the first path segment: "course/part/a.mp4" gives "course" and "lesson.mp4" stays as
    // it is. The folder row therefore builds a seed of the whole "course" folder, and
    // FirstFilePath must return the path including that top folder.
    const QString top = layout.section(QLatin1Char('/'), 0, 0);
    const QByteArray seed = SeedMaker::Make(folder.filePath(top), {});
    QCOMPARE(PeerSession::FirstFilePath(seed), expected);
    // Input that is not a seed, and empty input, both give an empty path rather than a failure.
    QCOMPARE(PeerSession::FirstFilePath("not a seed"), QString());
    QCOMPARE(PeerSession::FirstFilePath(QByteArray()), QString());
}

void TestPeerSession::refusesUnsafeSeeds_data()
{
    QTest::addColumn<QByteArray>("seed");
    const QByteArray single = "6:lengthi16384e";
    // Each row is a bencoded info dictionary whose name or path would reach outside the save
    // folder, or which is malformed. Every row must be refused.
    QTest::newRow("name ..") << seedWithInfo(single + "4:name" + text("..") + kPieceLength + kPieces);
    QTest::newRow("absolute name") << seedWithInfo(single + "4:name" + text("/tmp/evil") + kPieceLength + kPieces);
    QTest::newRow("name with separators")
        << seedWithInfo(single + "4:name" + text("a/../../evil") + kPieceLength + kPieces);
    QTest::newRow("name with backslashes")
        << seedWithInfo(single + "4:name" + text("..\\..\\evil") + kPieceLength + kPieces);
    QTest::newRow("drive name") << seedWithInfo(single + "4:name" + text("C:evil") + kPieceLength + kPieces);
    // The plain name "ok" is harmless, but the "name.utf-8" key carries "..", so both forms of the
    // name must be checked.
    QTest::newRow("utf-8 name ..") << seedWithInfo(single + "4:name" + text("ok") + "10:name.utf-8" + text("..")
                                                   + kPieceLength + kPieces);
    const QByteArray fileLength = "6:lengthi16384e";
    // A multi-file layout: "eee" closes the path list, the file's dictionary and the files list
    // before the top-level name "course".
    QTest::newRow("path with ..") << seedWithInfo("5:filesld" + fileLength + "4:pathl" + text("..") + text("evil")
                                                  + "eee4:name" + text("course") + kPieceLength + kPieces);
    QTest::newRow("absolute path element")
        << seedWithInfo("5:filesld" + fileLength + "4:pathl" + text("/etc") + text("evil") + "eee4:name"
                        + text("course") + kPieceLength + kPieces);
    QTest::newRow("utf-8 path with ..")
        << seedWithInfo("5:filesld" + fileLength + "4:pathl" + text("ok") + "e10:path.utf-8l" + text("..")
                        + text("evil") + "eee4:name" + text("course") + kPieceLength + kPieces);
    // An attr of "l" marks the entry as a link whose target is "..".
    QTest::newRow("link") << seedWithInfo("5:filesld4:attr1:l" + fileLength + "4:pathl" + text("a")
                                          + "e12:symlink pathl" + text("..") + "eee4:name" + text("course")
                                          + kPieceLength + kPieces);
    // The v2 "file tree" form nests names as dictionary keys, here ".." then "evil", instead of
    // path lists.
    QTest::newRow("v2 file tree with ..")
        << seedWithInfo("9:file treed" + text("..") + "d" + text("evil") + "d0:d" + fileLength
                        + "11:pieces root32:" + QByteArray(32, 'r') + "eeee12:meta versioni2e4:name"
                        + text("course") + kPieceLength);
    // Each entry of the files list is itself a list rather than a dictionary.
    QTest::newRow("files that are not dictionaries")
        << seedWithInfo("5:filesll" + fileLength + "4:pathl" + text("a.mp4") + "eel6:lengthi100eee4:name"
                        + text("course") + kPieceLength + kPieces);
    // Not bencoded at all, for example a web server's error page saved as if it were a seed.
    QTest::newRow("not bencoded") << QByteArray("<html>not found</html>");
    QTest::newRow("empty") << QByteArray();
}

void TestPeerSession::refusesUnsafeSeeds()
{
    QFETCH(QByteArray, seed);
    QTemporaryDir root;
    // The save folder sits two levels below the temporary root, under "videos".
    const QString saveFolder = root.filePath("videos/lesson");
    QDir().mkpath(saveFolder);

    PeerSession session;
    start(session);
    // Refusal shows as a task id of 0, and the same seed also yields no first file path.
    QCOMPARE(session.AddTask(seed, saveFolder), PeerTaskId(0));
    QCOMPARE(PeerSession::FirstFilePath(seed), QString());
    // Nothing appears anywhere under the temporary root but the save folder.
    QTest::qWait(200);
    const QStringList entries = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Any entry directly under the root other than "videos" fails here, as does anything inside
    // the save folder.
    QCOMPARE(entries, QStringList{"videos"});
    QVERIFY(QDir(saveFolder).isEmpty());
}

void TestPeerSession::writesCompanionWhileDownloading()
{
    WebSeededLesson lesson(3 * kMiB, 10);
    QVERIFY(lesson.IsReady());

    PeerSession session;
    // Set before start. A short interval makes the companion appear while the task is still
    // running, without needing a pause.
    session.SetResumeDataInterval(300);
    start(session);
    session.SetLocalNetworkLimit(true, 0, kMiB);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    const QString companion = lesson.save.filePath("lesson.mp4.dlbt");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(companion), 10000);
    QVERIFY(!session.IsPaused(task));
    // Proves the companion was written by the periodic save rather than by completion or a pause.
    QVERIFY(!isComplete(session, task));

    // Once the video is complete, its companion (deleted by the queue at
    // that moment) is never written again.
    session.SetLocalNetworkLimit(true, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(session, task), 20000);
    // Removed by hand after completion. The wait, the pause and the shutdown that follow must not
    // write it again.
    QFile::remove(companion);
    QTest::qWait(1500);
    QVERIFY(!QFile::exists(companion));
    session.Pause(task);
    session.Shutdown();
    QVERIFY(!QFile::exists(companion));
}

void TestPeerSession::continuesFromCompanionFile()
{
    WebSeededLesson lesson(4 * kMiB, 3);
    QVERIFY(lesson.IsReady());

    qint64 doneBeforeStop = 0;
    {
        PeerSession session;
        start(session);
        session.SetLocalNetworkLimit(true, 0, kMiB);
        const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
        QVERIFY(task != 0);
        // Waits for at least 1,572,864 of the 4,194,304 bytes. This leaves a real part done and a
        // real part missing.
        QTRY_VERIFY_WITH_TIMEOUT(session.Progress(task).done >= 3 * kMiB / 2, 15000);
        doneBeforeStop = session.Progress(task).done;
        // The session lives in this block, so it is shut down and destroyed before the second
        // session opens the same folder.
        session.Shutdown();
        QVERIFY(!session.IsStarted());
    }
    QVERIFY(QFile::exists(lesson.save.filePath("lesson.mp4.dlbt")));
    // Polled because the server may still be counting bytes it sent before the stop.
    QTRY_VERIFY(lesson.server.BytesServed() > 0);
    const qint64 servedBeforeStop = lesson.server.BytesServed();

    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(session, task), 20000);
    QCOMPARE(ReadTestFile(lesson.save.filePath("lesson.mp4")), lesson.content);
    const qint64 servedAfterRestart = lesson.server.BytesServed() - servedBeforeStop;
    qDebug() << "served before the stop" << servedBeforeStop << "after the restart" << servedAfterRestart;
    // Only the missing part is fetched again (give or take the pieces that
    // were in flight at the stop).
    QVERIFY(servedAfterRestart <= lesson.content.size() - doneBeforeStop + kMiB / 2);
}

void TestPeerSession::ignoresCompanionOfAnotherSeed()
{
    WebSeededLesson lesson(kMiB, 4);
    QVERIFY(lesson.IsReady());
    // Resume data of another file of the same name and size, partly fetched.
    QVERIFY(WriteTestFile(lesson.web.filePath("other/lesson.mp4"), randomBytes(kMiB, 5)));
    const QByteArray otherSeed =
        SeedMaker::Make(lesson.web.filePath("other/lesson.mp4"), {lesson.server.Url("other/lesson.mp4")});
    {
        QTemporaryDir otherSave;
        PeerSession other;
        start(other);
        // A quarter mebibyte per second keeps that task only partly fetched when it is paused.
        other.SetLocalNetworkLimit(true, 0, kMiB / 4);
        const PeerTaskId task = other.AddTask(otherSeed, otherSave.path());
        QTRY_VERIFY_WITH_TIMEOUT(other.Progress(task).done > 0, 10000);
        other.Pause(task);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(otherSave.filePath("lesson.mp4.dlbt")), 5000);
        other.Shutdown();
        // Placed where this lesson's companion would be, so the new session finds a companion
        // belonging to another seed.
        QVERIFY(QFile::copy(otherSave.filePath("lesson.mp4.dlbt"), lesson.save.filePath("lesson.mp4.dlbt")));
    }

    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    // The download must still complete with the right bytes, which fails if the foreign resume
    // data were taken as its own.
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(session, task), 20000);
    QCOMPARE(ReadTestFile(lesson.save.filePath("lesson.mp4")), lesson.content);
}

void TestPeerSession::unusableCompanionFallsBack_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("keepPrevious");
    // Six rows: each of three kinds of damage, once with the ".prev" copy kept and once without
    // it, which forces a recheck.
    for (const bool keepPrevious : {true, false}) {
        const char *copy = keepPrevious ? "previous copy" : "recheck";
        for (const char *damage : {"truncated", "random", "another lesson"})
            QTest::addRow("%s, %s", damage, copy) << QString::fromLatin1(damage) << keepPrevious;
    }
}

// A companion that cannot be trusted gives way to the copy it replaced, and
// without one to a check of the file on disk: a lesson well under way is
// never fetched again from its start.
void TestPeerSession::unusableCompanionFallsBack()
{
    QFETCH(QString, damage);
    QFETCH(bool, keepPrevious);
    WebSeededLesson lesson(4 * kMiB, 31);
    QVERIFY(lesson.IsReady());
    const QString companion = lesson.save.filePath("lesson.mp4.dlbt");
    // The copy that a later companion write set aside.
    const QString previous = companion + QStringLiteral(".prev");

    // The pause writes the first copy, the stop the second: the previous
    // copy holds at least what was done at the pause.
    qint64 doneAtPause = 0;
    {
        PeerSession session;
        start(session);
        session.SetLocalNetworkLimit(true, 0, kMiB);
        const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
        QVERIFY(task != 0);
        // Waits for 1.5 MiB before pausing, so the first companion already records a good part of
        // the lesson.
        QTRY_VERIFY_WITH_TIMEOUT(session.Progress(task).done >= 3 * kMiB / 2, 20000);
        session.Pause(task);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(companion), 10000);
        doneAtPause = session.Progress(task).done;
        session.Resume(task);
        // Waits for 3 MiB so the shutdown writes a second, newer companion and the earlier one is
        // kept as ".prev".
        QTRY_VERIFY_WITH_TIMEOUT(session.Progress(task).done >= 3 * kMiB, 20000);
        session.Shutdown();
    }
    QVERIFY(QFile::exists(companion));
    QVERIFY(QFile::exists(previous));

    QByteArray damaged = ReadTestFile(companion);
    if (damage == QLatin1String("truncated")) {
        damaged.truncate(damaged.size() / 2);
    } else if (damage == QLatin1String("random")) {
        // Replaced by random bytes of about the same size. The mask rounds the size down to a
        // multiple of 4 because randomBytes fills whole words; for example 1001 becomes 1000.
        damaged = randomBytes(damaged.size() & ~3, 77);
    } else {
        // The resume data of a lesson of the same name in another folder.
        QVERIFY(WriteTestFile(lesson.web.filePath("other/lesson.mp4"), randomBytes(kMiB, 32)));
        const QByteArray otherSeed =
            SeedMaker::Make(lesson.web.filePath("other/lesson.mp4"), {lesson.server.Url("other/lesson.mp4")});
        QTemporaryDir otherSave;
        PeerSession other;
        start(other);
        other.SetLocalNetworkLimit(true, 0, kMiB / 8);
        const PeerTaskId task = other.AddTask(otherSeed, otherSave.path());
        QVERIFY(task != 0);
        // Paused at once, so the foreign companion may record little progress; the test only needs
        // it to be non-empty.
        other.Pause(task);
        other.Shutdown();
        damaged = ReadTestFile(otherSave.filePath("lesson.mp4.dlbt"));
        QVERIFY(!damaged.isEmpty());
    }
    QVERIFY(WriteTestFile(companion, damaged));
    if (!keepPrevious)
        QVERIFY(QFile::remove(previous));
    const qint64 servedBeforeRestart = lesson.server.BytesServed();

    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(session, task), 30000);
    QCOMPARE(ReadTestFile(lesson.save.filePath("lesson.mp4")), lesson.content);
    const qint64 servedAfterRestart = lesson.server.BytesServed() - servedBeforeRestart;
    qDebug() << damage << "done at the pause" << doneAtPause << "served after the restart" << servedAfterRestart;
    // A piece in flight at the pause may be fetched again, never the part
    // that was done.
    QVERIFY(servedAfterRestart <= lesson.content.size() - doneAtPause + kMiB / 4);
}

void TestPeerSession::servesPeerToPeerWithoutWebSeed()
{
    QTemporaryDir source, save;
    const QByteArray content = randomBytes(2 * kMiB, 6);
    QVERIFY(WriteTestFile(source.filePath("lesson.mp4"), content));
    // A web seed on a port with no listener, so the leecher can only get its data from the seeder
    // peer.
    const QString deadSeed = QStringLiteral("http://127.0.0.1:%1/lesson.mp4").arg(StaticWebServer::UnusedPort());
    const QByteArray seed = SeedMaker::Make(source.filePath("lesson.mp4"), {deadSeed});

    PeerSession seeder;
    start(seeder);
    // Added over the folder that already holds the whole file, so the seeder completes by checking
    // it rather than by downloading.
    const PeerTaskId seeding = seeder.AddTask(seed, source.path());
    QVERIFY(seeding != 0);
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(seeder, seeding), 10000);
    // Polled because the seeder may report its port a little after it starts listening.
    QTRY_VERIFY_WITH_TIMEOUT(seeder.ListenPort() != 0, 10000);

    PeerSession leecher;
    start(leecher);
    const PeerTaskId task = leecher.AddTask(seed, save.path());
    QVERIFY(task != 0);
    // Connects the leecher straight to the seeder on loopback, as there is no other way to find
    // it.
    leecher.ConnectPeer(task, QStringLiteral("127.0.0.1"), seeder.ListenPort());
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(leecher, task), 20000);
    QCOMPARE(ReadTestFile(save.filePath("lesson.mp4")), content);
}

void TestPeerSession::limitsBindLoopbackPeers_data()
{
    QTest::addColumn<bool>("fromPeer");
    QTest::addColumn<bool>("limitSender");
    // Three cases: the leecher limits what it downloads from a loopback web seed, or from a
    // loopback peer; or the sending peer limits what it uploads.
    QTest::newRow("download limit, web seed on loopback") << false << false;
    QTest::newRow("download limit, peer on loopback") << true << false;
    QTest::newRow("upload limit of the peer on loopback") << true << true;
}

void TestPeerSession::limitsBindLoopbackPeers()
{
    QFETCH(bool, fromPeer);
    QFETCH(bool, limitSender);
    const int limit = kMiB;
    QTemporaryDir source, save;
    const QByteArray content = randomBytes(3 * kMiB, 7);
    QVERIFY(WriteTestFile(source.filePath("lesson.mp4"), content));
    StaticWebServer server(source.path());
    // With fromPeer the web seed is dead, so all the data must pass through the limited peer
    // connection.
    const QString webSeed = fromPeer
                                ? QStringLiteral("http://127.0.0.1:%1/lesson.mp4").arg(StaticWebServer::UnusedPort())
                                : server.Url("lesson.mp4");
    const QByteArray seed = SeedMaker::Make(source.filePath("lesson.mp4"), {webSeed});

    PeerSession seeder;
    PeerTaskId seeding = 0;
    if (fromPeer) {
        start(seeder);
        if (limitSender) {
            seeder.SetUploadLimit(limit);
            // Both the general and the local-network upload limits are set on the sender. The
            // measured rate stays low only if a limit reaches a loopback peer.
            seeder.SetLocalNetworkLimit(true, limit, 0);
        }
        seeding = seeder.AddTask(seed, source.path());
        QTRY_VERIFY_WITH_TIMEOUT(isComplete(seeder, seeding), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(seeder.ListenPort() != 0, 10000);
    }

    PeerSession leecher;
    if (!limitSender) {
        // Set before the start, as the settings do after login.
        leecher.SetDownloadLimit(limit);
        leecher.SetLocalNetworkLimit(true, 0, limit);
    }
    start(leecher);
    QElapsedTimer clock;
    // Started before AddTask, so setup time counts too and can only lower the measured rate.
    clock.start();
    const PeerTaskId task = leecher.AddTask(seed, save.path());
    QVERIFY(task != 0);
    if (fromPeer)
        leecher.ConnectPeer(task, QStringLiteral("127.0.0.1"), seeder.ListenPort());
    QTRY_VERIFY_WITH_TIMEOUT(isComplete(leecher, task), 30000);
    // For example, 3 MiB in 3 s gives 1 MiB/s. The bound of 1.5 MiB/s fails any finish in under
    // two seconds.
    const double seconds = clock.elapsed() / 1000.0;
    const double rate = content.size() / seconds;
    qDebug() << "limit" << limit << "bytes/s, measured" << qint64(rate);
    // Unlimited, loopback moves these bytes in a blink; with the limit the
    // rate stays near it.
    QVERIFY2(rate <= 1.5 * limit, qPrintable(QStringLiteral("rate %1 exceeds the limit").arg(rate)));
    QCOMPARE(ReadTestFile(save.filePath("lesson.mp4")), content);
}

void TestPeerSession::limitSetWhileDownloadingBindsAtOnce()
{
    // The server itself sends at most 2 MiB/s, so the 12 MiB lesson takes about six seconds and is
    // still running when the limit is set.
    WebSeededLesson lesson(12 * kMiB, 9, 2 * kMiB);
    QVERIFY(lesson.IsReady());

    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    // Waits for at least 1 MiB, so the limit is applied to a transfer that is already flowing.
    QTRY_VERIFY_WITH_TIMEOUT(session.Progress(task).done >= kMiB, 10000);

    const int limit = 256 * 1024;
    session.SetDownloadLimit(limit);
    session.SetLocalNetworkLimit(true, 0, limit);
    const qint64 before = session.Progress(task).done;
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);
    const qint64 moved = session.Progress(task).done - before;
    qDebug() << "bytes in" << clock.elapsed() << "ms after the limit:" << moved;
    // The server alone would send about 6 MiB in that time; the bytes arrive
    // in steps of up to a mebibyte.
    QVERIFY(moved <= 1.5 * limit * clock.elapsed() / 1000.0 + kMiB);
}

void TestPeerSession::releaseKeepsOrRemovesData_data()
{
    QTest::addColumn<bool>("removeData");
    QTest::newRow("keep after seeding") << false;
    QTest::newRow("remove on delete") << true;
}

void TestPeerSession::releaseKeepsOrRemovesData()
{
    QFETCH(bool, removeData);
    WebSeededLesson lesson(2 * kMiB, 8);
    QVERIFY(lesson.IsReady());

    PeerSession session;
    start(session);
    session.SetLocalNetworkLimit(true, 0, kMiB);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QTRY_VERIFY_WITH_TIMEOUT(session.Progress(task).done > 0, 10000);
    // Paused so that a companion exists, which the removing row must then delete along with the
    // file.
    session.Pause(task);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lesson.save.filePath("lesson.mp4.dlbt")), 5000);

    session.Release(task, removeData ? PeerSession::ReleaseMode::RemoveData : PeerSession::ReleaseMode::KeepData);
    // Once released, the task reports nothing wanted, whichever mode was used.
    QCOMPARE(session.Progress(task).wanted, qint64(0));
    if (removeData) {
        // The removal happens asynchronously, so the test polls for the file to go.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(lesson.save.filePath("lesson.mp4")), 5000);
        QVERIFY(!QFile::exists(lesson.save.filePath("lesson.mp4.dlbt")));
    } else {
        // Waits long enough for a removal to have shown up, then checks that keeping the data left
        // the file in place.
        QTest::qWait(300);
        QVERIFY(QFile::exists(lesson.save.filePath("lesson.mp4")));
    }
    // The same seed can be taken up again afterwards.
    QVERIFY(session.AddTask(lesson.seed, lesson.save.path()) != 0);
}

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPeerSession)
#include "tst_peersession.moc"
