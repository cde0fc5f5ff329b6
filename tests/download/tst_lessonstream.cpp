/*
 * Tests playing a lesson while a peer download is still fetching it. ServedLesson puts the file on
 * a throttled loopback web server and makes a seed naming that server as web seed. A PeerSession
 * downloads from it, and a LessonStream attached to the task gives out a LessonStreamReader. Each
 * Read on that reader blocks until the bytes it covers are in verified pieces, or it fails or is
 * cancelled. BackgroundRead runs such reads on its own thread, as the player does, while the test
 * thread polls it. The cases cover Mp4IndexProbe, playing from an empty folder, seeking, damaged
 * pieces, deletion, and pausing.
 */
#include "download/LessonStream.h"
#include "download/LessonStreamReader.h"
#include "download/Mp4IndexProbe.h"
#include "download/peer/PeerSession.h"
#include "download/peer/SeedMaker.h"
#include "tests/support/StaticWebServer.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {
constexpr int kMiB = 1024 * 1024;
// The school's line in these tests: slow enough that deadlines decide
// which pieces come first, fast enough for a test. (nginx lets each request
// start with a second's worth at once, so 1 MiB requests come at about
// twice this.)
constexpr qint64 kRate = 512 * 1024;

// A fixed seed makes the same lesson bytes each run, so expected content can be compared byte for
// byte. Only size/4 whole 32-bit words are filled.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The 4-byte big-endian size counts the 8-byte header as well as the body: a 16-byte body gives a
// size of 24.
QByteArray box(const QByteArray &type, const QByteArray &body)
{
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(quint32(body.size() + 8), header.data());
    return header + type + body;
}

// An MP4's box layout around random media bytes: the index ("moov") before
// the media data (made for streaming) or after it.
QByteArray mp4Like(int size, bool indexAtEnd, quint32 seed)
{
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isomiso2avc1mp41");
    const QByteArray moov = box("moov", randomBytes(256 * 1024, seed + 1));
    // The media box is sized so the whole result is exactly size bytes: size minus ftyp, moov and
    // mdat's own 8-byte header.
    const QByteArray mdat = box("mdat", randomBytes(size - ftyp.size() - moov.size() - 8, seed));
    return indexAtEnd ? ftyp + mdat + moov : ftyp + moov + mdat;
}

// A lesson on a plain web server on loopback (the school's file server),
// its seed naming that server as web seed, a folder to download into.
struct ServedLesson
{
    // If either file can't be written or the server isn't running, seed stays empty and IsReady
    // reports false, which every case checks first.
    ServedLesson(const QByteArray &bytes, qint64 rate, const QByteArray &served = QByteArray())
        : content(bytes)
        , server(web.path(), rate)
    {
        // The seed describes the real lesson; the server may send other bytes.
        QTemporaryDir seedFolder;
        if (!WriteTestFile(seedFolder.filePath("lesson.mp4"), content)
            || !WriteTestFile(web.filePath("lesson.mp4"), served.isEmpty() ? content : served) || !server.IsRunning())
            return;
        // The piece hashes come from content, not from what the server sends, so differing served
        // bytes fail the piece check.
        seed = SeedMaker::Make(seedFolder.filePath("lesson.mp4"), {server.Url("lesson.mp4")});
    }
    bool IsReady() const { return !seed.isEmpty(); }

    // web is declared before server, so it is constructed first and web.path() is valid when the
    // server is built on it.
    QTemporaryDir web;
    QTemporaryDir save;
    const QByteArray content;
    StaticWebServer server;
    QByteArray seed;
};

// Reads a stretch of the lesson on a thread of its own, as the player's
// resource worker does.
class BackgroundRead
{
public:
    // The thread asks Read for the rest of the range and advances by whatever came back, since one
    // call may return only part of it. Any result other than Data is kept and ends the loop. The
    // lambda lets a waiting Read give up once m_cancel is set.
    BackgroundRead(std::shared_ptr<LessonStreamReader> reader, qint64 from, qint64 to)
        : m_reader(std::move(reader))
    {
        m_thread = std::thread([this, from, to] {
            qint64 offset = from;
            while (offset < to) {
                QByteArray bytes;
                const auto result = m_reader->Read(offset, to - offset, &bytes, [this] { return bool(m_cancel); });
                if (result != LessonStreamReader::Result::Data) {
                    m_result = result;
                    break;
                }
                {
                    // The test thread calls Bytes() while this thread appends, so both sides take
                    // the mutex.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_bytes += bytes;
                }
                offset += bytes.size();
            }
            // Set however the loop ended, so IsDone means finished, failed or cancelled; Result
            // tells which.
            m_done = true;
        });
    }
    ~BackgroundRead()
    {
        // Cancel is set before join so a Read still waiting returns; without it the join would
        // block until the bytes came.
        m_cancel = true;
        m_thread.join();
    }
    bool IsDone() const { return m_done; }
    LessonStreamReader::Result Result() const { return m_result; }
    QByteArray Bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    void Cancel() { m_cancel = true; }

private:
    std::shared_ptr<LessonStreamReader> m_reader;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_bytes;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cancel{false};
    // Stays Data unless a read ended otherwise, so Data together with IsDone means the whole range
    // was read.
    std::atomic<LessonStreamReader::Result> m_result{LessonStreamReader::Result::Data};
};
} // namespace

class TestLessonStream : public QObject
{
    Q_OBJECT

private slots:
    void probesIndexPlace_data();
    void probesIndexPlace();
    void playsFromNothing_data();
    void playsFromNothing();
    void seeksIntoMissingPartAndBack();
    void neverHandsOverDamagedPiece();
    void deletionEndsTheRead();
    void pausedDownloadWaitsAndCancels();

private:
    void start(PeerSession &session)
    {
        // Each session gets the next port range, 10 above the last (the first spans 39410 to
        // 39415), so sessions in one run use different ranges.
        m_nextPort += 10;
        session.Start(m_nextPort, m_nextPort + 5);
    }
    int m_nextPort = 39400;
};

void TestLessonStream::probesIndexPlace_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("expected");

    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isom");
    // An mdat header whose 32-bit size says 1000 bytes, with no body, as the head of a file shows
    // it.
    QByteArray mdatHeader(4, '\0');
    qToBigEndian<quint32>(1000, mdatHeader.data());
    mdatHeader += "mdat";
    // A 32-bit size of 1 means a 64-bit size follows the type; here it is 5 << 32, larger than 32
    // bits can hold.
    QByteArray largeMdat(4, '\0');
    qToBigEndian<quint32>(1, largeMdat.data());
    largeMdat += "mdat";
    QByteArray largeSize(8, '\0');
    qToBigEndian<quint64>(quint64(5) << 32, largeSize.data());
    largeMdat += largeSize;

    // IndexAfterMedia returns where the box after the media starts, or -1 when there is none to
    // find. Example: after ftyp, a 1000-byte mdat in a file 300 bytes longer puts the next box at
    // ftyp.size() + 1000. A 24-byte free box before it moves that by 24. Media ending exactly at
    // the file's end, or running past it, gives -1.
    QTest::newRow("index first") << ftyp + box("moov", QByteArray(40, 'm')) << qint64(5000) << qint64(-1);
    QTest::newRow("index after the media") << ftyp + mdatHeader << qint64(ftyp.size() + 1000 + 300)
                                           << qint64(ftyp.size() + 1000);
    QTest::newRow("free box, then media") << ftyp + box("free", QByteArray(16, 0)) + mdatHeader
                                          << qint64(5000) << qint64(ftyp.size() + 24 + 1000);
    QTest::newRow("64-bit media size") << ftyp + largeMdat << ((qint64(5) << 32) + ftyp.size() + 4096)
                                       << ((qint64(5) << 32) + ftyp.size());
    QTest::newRow("media to the end") << ftyp + mdatHeader << qint64(ftyp.size() + 1000) << qint64(-1);
    QTest::newRow("not an MP4") << QByteArray("\0\0\0\x10moov", 8) + QByteArray(8, 0) << qint64(5000) << qint64(-1);
    QTest::newRow("box larger than the file") << ftyp + mdatHeader << qint64(500) << qint64(-1);
    QTest::newRow("head too short") << ftyp.left(6) << qint64(5000) << qint64(-1);
    QTest::newRow("zeros of a piece not yet written") << QByteArray(64, 0) << qint64(5000) << qint64(-1);
}

void TestLessonStream::probesIndexPlace()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, expected);
    QCOMPARE(Mp4IndexProbe::IndexAfterMedia(head, fileSize), expected);
}

void TestLessonStream::playsFromNothing_data()
{
    QTest::addColumn<bool>("indexAtEnd");
    QTest::newRow("made for streaming") << false;
    QTest::newRow("index at the end") << true;
}

void TestLessonStream::playsFromNothing()
{
    QFETCH(bool, indexAtEnd);
    // 12 MiB at the base rate of 512 KiB/s would take about 24 s, so early reads finish long
    // before the download does.
    ServedLesson lesson(mp4Like(12 * kMiB, indexAtEnd, 7), kRate);
    QVERIFY(lesson.IsReady());

    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    LessonStream stream(QStringLiteral("v1"));
    QSignalSpy ready(&stream, &LessonStream::ready);
    stream.Attach(&session, task);
    // Attach emits ready once before returning, with the lesson's file path.
    QCOMPARE(ready.count(), 1);
    const PeerPieceLayout layout = session.Layout(task);
    QVERIFY(layout.IsValid());
    QCOMPARE(ready.first().first().toString(), layout.filePath);
    QCOMPARE(stream.Reader()->Size(), qint64(lesson.content.size()));

    // The player reads the head, then (index at the end) the index, then the media.
    BackgroundRead head(stream.Reader(), 0, 64 * 1024);
    QTRY_VERIFY_WITH_TIMEOUT(head.IsDone(), 30000);
    QCOMPARE(head.Bytes(), lesson.content.left(64 * 1024));
    if (indexAtEnd) {
        // The player then reads the index at the end, long before the
        // media between has arrived.
        const qint64 index = Mp4IndexProbe::IndexAfterMedia(head.Bytes(), layout.fileSize);
        QVERIFY(index > 0);
        BackgroundRead tail(stream.Reader(), index, layout.fileSize);
        QTRY_VERIFY_WITH_TIMEOUT(tail.IsDone(), 30000);
        QCOMPARE(tail.Result(), LessonStreamReader::Result::Data);
        QVERIFY(tail.Bytes() == lesson.content.mid(int(index)));
    }
    // This read can end only once every piece is verified, so its bytes must equal the whole
    // lesson.
    BackgroundRead whole(stream.Reader(), 0, layout.fileSize);
    QTRY_VERIFY_WITH_TIMEOUT(whole.IsDone(), 120000);
    QCOMPARE(whole.Result(), LessonStreamReader::Result::Data);
    QVERIFY(whole.Bytes() == lesson.content);
    QTRY_VERIFY_WITH_TIMEOUT(stream.IsComplete(), 30000);
    QCOMPARE(ReadTestFile(layout.filePath), lesson.content);
    // Present parts are fractions of the file; a complete lesson is one span from 0 to 1.
    QCOMPARE(stream.PresentParts(), (QVector<QPair<double, double>>{{0.0, 1.0}}));
}

void TestLessonStream::seeksIntoMissingPartAndBack()
{
    ServedLesson lesson(mp4Like(16 * kMiB, false, 11), kRate);
    QVERIFY(lesson.IsReady());
    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    LessonStream stream(QStringLiteral("v2"));
    stream.Attach(&session, task);
    const PeerPieceLayout layout = session.Layout(task);

    // Three quarters in plus 12345 bytes lands in a piece not yet verified just after the start,
    // so the read waits for the stream to fetch that piece early.
    const qint64 far = layout.fileSize * 3 / 4 + 12345;
    QVERIFY(!stream.Reader()->Verified().testBit(layout.PieceAt(far)));
    {
        BackgroundRead read(stream.Reader(), far, far + 300 * 1024);
        QTRY_VERIFY_WITH_TIMEOUT(read.IsDone(), 60000);
        QCOMPARE(read.Bytes(), lesson.content.mid(int(far), 300 * 1024));
    }
    // The window moved with the reader.
    QTRY_VERIFY_WITH_TIMEOUT(stream.Window().first >= layout.PieceAt(far)
                                 && stream.Window().first <= layout.PieceAt(far + 300 * 1024),
                             10000);
    // Seeking back to a tenth of the file must move the window back too, not leave it where the
    // last read was.
    const qint64 back = layout.fileSize / 10;
    {
        BackgroundRead read(stream.Reader(), back, back + 300 * 1024);
        QTRY_VERIFY_WITH_TIMEOUT(read.IsDone(), 60000);
        QCOMPARE(read.Bytes(), lesson.content.mid(int(back), 300 * 1024));
    }
    QTRY_VERIFY_WITH_TIMEOUT(stream.Window().first >= layout.PieceAt(back)
                                 && stream.Window().first <= layout.PieceAt(back + 300 * 1024),
                             10000);
}

void TestLessonStream::neverHandsOverDamagedPiece()
{
    // The seed is made from good, so the 4096 bytes flipped at 300 KiB make the served piece fail
    // its hash check.
    const QByteArray good = mp4Like(8 * kMiB, false, 23);
    QByteArray damaged = good;
    // The school's copy is damaged early, in a piece the player reads at once.
    for (int i = 300 * 1024; i < 300 * 1024 + 4096; ++i)
        damaged[i] = char(~damaged.at(i));
    ServedLesson lesson(good, kRate, damaged);
    QVERIFY(lesson.IsReady());
    PeerSession session;
    start(session);
    QSignalSpy damagedPieces(&session, &PeerSession::pieceFailedCheck);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    LessonStream stream(QStringLiteral("v3"));
    stream.Attach(&session, task);

    BackgroundRead read(stream.Reader(), 0, good.size());
    QTRY_VERIFY_WITH_TIMEOUT(damagedPieces.count() > 0, 60000);
    // The second argument of pieceFailedCheck is the index of the piece that failed.
    const int piece = damagedPieces.first().at(1).toInt();
    const PeerPieceLayout layout = session.Layout(task);
    QVERIFY(layout.PieceStartInFile(piece) <= 300 * 1024 && layout.PieceEndInFile(piece) > 300 * 1024);
    // Nothing of that piece reached the reader while it was damaged.
    QVERIFY(read.Bytes().size() <= layout.PieceStartInFile(piece));
    // The read is still waiting for that piece, not ended with an error.
    QVERIFY(!read.IsDone());

    // The school repairs its copy; the piece is fetched again.
    QVERIFY(WriteTestFile(lesson.web.filePath("lesson.mp4.new"), good));
    QVERIFY(QFile::remove(lesson.web.filePath("lesson.mp4")));
    QVERIFY(QFile::rename(lesson.web.filePath("lesson.mp4.new"), lesson.web.filePath("lesson.mp4")));
    QTRY_VERIFY_WITH_TIMEOUT(read.IsDone(), 120000);
    QCOMPARE(read.Result(), LessonStreamReader::Result::Data);
    QVERIFY(read.Bytes() == good);
}

void TestLessonStream::deletionEndsTheRead()
{
    // Served at 1 MiB/s, so some bytes arrive within the wait but the 16 MiB is far from done.
    ServedLesson lesson(mp4Like(16 * kMiB, false, 31), kMiB);
    QVERIFY(lesson.IsReady());
    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    LessonStream stream(QStringLiteral("v4"));
    QSignalSpy failed(&stream, &LessonStream::failed);
    stream.Attach(&session, task);
    const QString path = stream.FilePath();

    BackgroundRead read(stream.Reader(), 0, 16 * kMiB);
    QTRY_VERIFY_WITH_TIMEOUT(read.Bytes().size() > 0, 30000);
    // Releasing with its data removed makes the stream report failed once, before Release returns.
    session.Release(task, PeerSession::ReleaseMode::RemoveData);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("下载任务已删除"));
    QTRY_VERIFY_WITH_TIMEOUT(read.IsDone(), 10000);
    // The blocked read ends with Failed and the reader keeps the same error text the failed signal
    // carried.
    QCOMPARE(read.Result(), LessonStreamReader::Result::Failed);
    QCOMPARE(stream.Reader()->Error(), QStringLiteral("下载任务已删除"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 10000);
}

void TestLessonStream::pausedDownloadWaitsAndCancels()
{
    ServedLesson lesson(mp4Like(16 * kMiB, false, 41), kMiB);
    QVERIFY(lesson.IsReady());
    PeerSession session;
    start(session);
    const PeerTaskId task = session.AddTask(lesson.seed, lesson.save.path());
    QVERIFY(task != 0);
    // Paused before Attach, so the stream starts with nothing arriving.
    session.Pause(task);
    auto stream = std::make_unique<LessonStream>(QStringLiteral("v5"));
    stream->Attach(&session, task);
    const PeerPieceLayout layout = session.Layout(task);

    // A paused download: the read waits (the player shows it buffering).
    auto read = std::make_unique<BackgroundRead>(stream->Reader(), 0, 16 * kMiB);
    QTest::qWait(500);
    QVERIFY(!read->IsDone());
    // None of the window around the read position is present yet.
    QCOMPARE(stream->WindowPresence(), 0.0);
    // Stopped while waiting: the read ends at once, no thread left behind.
    read->Cancel();
    QTRY_VERIFY_WITH_TIMEOUT(read->IsDone(), 5000);
    QCOMPARE(read->Result(), LessonStreamReader::Result::Cancelled);
    // Destroying it joins the thread, so no thread is left running.
    read.reset();

    // Resumed: the bytes come.
    session.Resume(task);
    {
        BackgroundRead again(stream->Reader(), 0, 512 * 1024);
        QTRY_VERIFY_WITH_TIMEOUT(again.IsDone(), 60000);
        QCOMPARE(again.Bytes(), lesson.content.left(512 * 1024));
    }
    // Once bytes have come, part of the window is present.
    QVERIFY(stream->WindowPresence() > 0.0);

    // Closing the stream (the page closes, the program exits) ends a read
    // that still waits.
    session.Pause(task);
    // Blocks already received when the pause came still complete their
    // pieces: the missing piece is chosen once nothing has arrived for a while.
    QTRY_VERIFY_WITH_TIMEOUT(session.IsPaused(task), 10000);
    // Polls until the verified pieces have not changed for a full second, since pieces already
    // under way may still complete after the pause.
    QBitArray settled = stream->Reader()->Verified();
    QElapsedTimer quiet;
    quiet.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QBitArray now = stream->Reader()->Verified();
            if (now != settled) {
                settled = now;
                quiet.restart();
            }
            return quiet.elapsed() >= 1000;
        }(),
        30000);
    // A piece still missing (the web seed fetches stretches in no set order).
    const QBitArray present = stream->Reader()->Verified();
    // Searches back from the last piece for one still unverified; the read below waits on exactly
    // that piece.
    int missing = layout.pieceCount - 1;
    while (missing >= 0 && present.testBit(missing))
        --missing;
    if (missing < 0)
        QSKIP("the whole lesson arrived before the pause; no piece is left to wait for");
    BackgroundRead waiting(stream->Reader(), layout.PieceStartInFile(missing), layout.PieceEndInFile(missing));
    QTest::qWait(200);
    QVERIFY(!waiting.IsDone());
    // Destroying the stream while the read waits makes that read end with Failed, not Cancelled.
    stream.reset();
    QTRY_VERIFY_WITH_TIMEOUT(waiting.IsDone(), 5000);
    QCOMPARE(waiting.Result(), LessonStreamReader::Result::Failed);
}

QTEST_MAIN(TestLessonStream)
#include "tst_lessonstream.moc"
