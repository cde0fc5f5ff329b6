/*
 * Tests for the parts that feed a local video file to the player: VideoAddress hex-encodes a path
 * into an address and parses it back with an optional start offset, and ResourceStreamWorker reads
 * a file from that offset into a ResourceSink in chunks of at most kChunkSize bytes. A shared
 * Received record collects what one transfer wrote, the total length it reported and how often it
 * finished. Run is called on the test thread and returns when the transfer is over, whereas Start
 * runs the transfer on another thread, so that test polls the atomic finish count. Other rows
 * cover refused writes, missing files and paths that are not regular files.
 */
#include "player/PlayableFile.h"
#include "player/ResourceStreamWorker.h"
#include "player/VideoAddress.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

namespace {
// What one transfer delivered; shared with the worker thread.
struct Received {
    std::mutex lock;
    QByteArray bytes;
    QList<qint64> chunks;
    // Stays -1 until the worker calls setTotalLength.
    qint64 totalLength = -1;
    // Atomic because with Start the worker thread increments it while the test thread polls it.
    std::atomic<int> finished{0};
    int refuseAfter = -1; // chunks accepted before the reader lets go
};

// Each lambda holds the shared_ptr, so the record outlives the test's own pointer for as long as
// any copy of the sink exists.
ResourceSink sinkInto(const std::shared_ptr<Received> &received)
{
    ResourceSink sink;
    sink.write = [received](const char *data, qint64 size) {
        std::lock_guard<std::mutex> guard(received->lock);
        // With refuseAfter 2, the first two writes are kept and the third finds two chunks and
        // returns false; the worker is expected to stop there.
        if (received->refuseAfter >= 0 && received->chunks.size() >= received->refuseAfter)
            return false;
        received->chunks << size;
        received->bytes.append(data, int(size));
        return true;
    };
    // Written without the lock; the tests read it only after the transfer has finished.
    sink.setTotalLength = [received](qint64 bytes) { received->totalLength = bytes; };
    sink.finish = [received]() { ++received->finished; };
    return sink;
}

// Position-dependent bytes, so a chunk read from the wrong offset shows up as a mismatch.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 65536) & 0xff);
    return bytes;
}
} // namespace

class TestResourceStream : public QObject
{
    Q_OBJECT
private:
    // Holds every file the slots make and is removed when the test object goes.
    QTemporaryDir m_dir;

private slots:
    void addressRoundTrip_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << m_dir.filePath("lesson.mp4");
        QTest::newRow("non-ascii, spaces and url signs")
            << m_dir.filePath(QStringLiteral("解剖学 第1课/a&b?c=d#e%20f+g.mp4"));
        // Far beyond any fixed buffer for the movie's variables.
        QTest::newRow("long") << m_dir.filePath(QString(60, 'x') + "/" + QString(3000, QChar(0x75c5)) + ".mp4");
    }

    void addressRoundTrip()
    {
        QFETCH(QString, path);
        const QString address = VideoAddress::ForPath(path);
        // The prefix is 17 characters long, which is why mid(17) is where the encoded path starts.
        QVERIFY(address.startsWith("http://VIDEOPATH/"));
        // The bytes on disk, two lower-case digits each: nothing else to escape.
        QCOMPARE(address.mid(17), QString::fromLatin1(QFile::encodeName(path).toHex()));
        QString parsed;
        // Preset to 99 so the test can see Parse set it to 0 when the address has no start.
        quint64 start = 99;
        QVERIFY(VideoAddress::Parse(address, &parsed, &start));
        QCOMPARE(parsed, path);
        QCOMPARE(start, quint64(0));
        QVERIFY(VideoAddress::Parse(address + "?start=123456", &parsed, &start));
        QCOMPARE(parsed, path);
        QCOMPARE(start, quint64(123456));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint64>("start");
        QTest::newRow("lower-case prefix") << "http://videopath/2f612e6d7034" << true << "/a.mp4" << quint64(0);
        QTest::newRow("start") << "http://VIDEOPATH/2f612e6d7034?start=70000" << true << "/a.mp4" << quint64(70000);
        // A start that is not a number, or that is negative, is read as 0 and the address is still
        // accepted.
        QTest::newRow("start not a number") << "http://VIDEOPATH/2f612e6d7034?start=x1" << true << "/a.mp4" << quint64(0);
        QTest::newRow("negative start") << "http://VIDEOPATH/2f612e6d7034?start=-5" << true << "/a.mp4" << quint64(0);
        QTest::newRow("other query item") << "http://VIDEOPATH/2f612e6d7034?x=1" << true << "/a.mp4" << quint64(0);
        QTest::newRow("skin") << "http://skin.swf" << false << "" << quint64(0);
        QTest::newRow("other site") << "http://example.org/a.mp4" << false << "" << quint64(0);
        // Refused, never cut short at the NUL or read around the odd characters.
        QTest::newRow("NUL inside") << "http://VIDEOPATH/2f612e6d703400782e6d7034" << false << "" << quint64(0);
        // A NUL sent as a percent escape is refused just as a hex 00 is.
        QTest::newRow("percent NUL") << "http://VIDEOPATH/2f612e6d7034%00" << false << "" << quint64(0);
        QTest::newRow("not hex") << "http://VIDEOPATH/2f61zz2e6d7034" << false << "" << quint64(0);
        // Eleven digits cannot make whole bytes, so the address is refused.
        QTest::newRow("odd digit count") << "http://VIDEOPATH/2f612e6d703" << false << "" << quint64(0);
    }

    void parse()
    {
        QFETCH(QString, address);
        QFETCH(bool, isVideo);
        QFETCH(QString, path);
        QFETCH(quint64, start);
        QString parsed;
        quint64 parsedStart = 0;
        QCOMPARE(VideoAddress::Parse(address, &parsed, &parsedStart), isVideo);
        if (isVideo) {
            QCOMPARE(parsed, path);
            QCOMPARE(parsedStart, start);
        }
    }

    void transfer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<QList<qint64>>("chunks");
        const qint64 full = ResourceStreamWorker::kChunkSize;
        QTest::newRow("three chunks and one byte") << int(3 * full + 1) << quint64(0)
                                                   << QList<qint64>{full, full, full, 1};
        // From full + 5, 3*full + 1 - (full + 5) = 2*full - 4 bytes remain, delivered as one full
        // chunk and then full - 4.
        QTest::newRow("from an offset") << int(3 * full + 1) << quint64(full + 5)
                                        << QList<qint64>{full, full - 4};
        QTest::newRow("last byte") << int(3 * full + 1) << quint64(3 * full) << QList<qint64>{1};
        QTest::newRow("start at the end") << 1000 << quint64(1000) << QList<qint64>{};
        // Past the end nothing is written, yet finish and the total length are still expected.
        QTest::newRow("start past the end") << 1000 << quint64(5000) << QList<qint64>{};
        QTest::newRow("empty file") << 0 << quint64(0) << QList<qint64>{};
    }

    void transfer()
    {
        QFETCH(int, size);
        QFETCH(quint64, start);
        QFETCH(QList<qint64>, chunks);
        // The data tag in the name gives each row its own file, and the name carries non-ASCII
        // characters and a space.
        const QString path = m_dir.filePath(QStringLiteral("视频 %1.mp4").arg(QTest::currentDataTag()));
        const QByteArray content = pattern(size);
        QVERIFY(WriteTestFile(path, content));
        auto received = std::make_shared<Received>();
        ResourceStreamWorker::Run(path, start, sinkInto(received));
        QCOMPARE(received->chunks, chunks);
        // qMin keeps the index within the content: for start 5000 on 1000 bytes, mid(1000) is
        // empty.
        QCOMPARE(received->bytes, content.mid(int(qMin<quint64>(start, quint64(size)))));
        QCOMPARE(received->finished.load(), 1);
        // The reported length is the whole file's, not what remains after start: 1000 even when
        // nothing is sent.
        QCOMPARE(received->totalLength, qint64(size));
    }

    void missingFileEndsEmpty()
    {
        auto received = std::make_shared<Received>();
        // A missing file writes nothing but still finishes once.
        ResourceStreamWorker::Run(m_dir.filePath("gone.mp4"), 0, sinkInto(received));
        QVERIFY(received->chunks.isEmpty());
        QCOMPARE(received->finished.load(), 1);
    }

    // What is not a regular file ends at once, with nothing written: a FIFO
    // nobody writes to would otherwise hold the worker in open, /dev/zero in
    // an endless read. The call runs on this thread: a block fails by time-out.
    void notAFileEndsAtOnce_data()
    {
        QTest::addColumn<QString>("path");
        const QString fifo = m_dir.filePath("fifo.mp4");
        // EEXIST is accepted so that a FIFO left by an earlier call does not fail the setup.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 || errno == EEXIST);
        QTest::newRow("FIFO") << fifo;
        const QString socketPath = m_dir.filePath("socket.mp4");
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // qstrncpy cuts the path to sun_path's size and always ends it with a NUL.
        qstrncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path);
        // bind creates the socket's file on disk; EADDRINUSE means that file is already there.
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || errno == EADDRINUSE);
        ::close(socketFd); // the socket's file stays
        QTest::newRow("socket") << socketPath;
        QTest::newRow("directory") << m_dir.path();
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("terminal device") << "/dev/tty";
        // An embedded NUL: the name must be refused, not cut short to the "a.mp4" before it.
        QTest::newRow("NUL in the name") << m_dir.filePath(QStringLiteral("a.mp4")) + QChar(0) + QStringLiteral("x");
    }

    void notAFileEndsAtOnce()
    {
        QFETCH(QString, path);
        auto received = std::make_shared<Received>();
        ResourceStreamWorker::Run(path, 0, sinkInto(received));
        QVERIFY(received->chunks.isEmpty());
        QCOMPARE(received->finished.load(), 1);
        // PlayableFile::Check is expected to refuse every one of these paths.
        QVERIFY(!PlayableFile::Check(path));
    }

    void refusedWriteEndsTheTransfer()
    {
        const QString path = m_dir.filePath("refused.mp4");
        QVERIFY(WriteTestFile(path, pattern(int(5 * ResourceStreamWorker::kChunkSize))));
        auto received = std::make_shared<Received>();
        // Five full chunks are on offer, so stopping at exactly two shows that a false from write
        // ends the transfer.
        received->refuseAfter = 2;
        ResourceStreamWorker::Run(path, 0, sinkInto(received));
        QCOMPARE(received->chunks.size(), 2);
        QCOMPARE(received->finished.load(), 1);
    }

    // A seek starts a second transfer while the first still runs; each goes
    // to its own end on its own thread.
    void transfersSideBySide()
    {
        const QString path = m_dir.filePath("side by side.mp4");
        const QByteArray content = pattern(int(20 * ResourceStreamWorker::kChunkSize + 17));
        QVERIFY(WriteTestFile(path, content));
        auto first = std::make_shared<Received>();
        auto second = std::make_shared<Received>();
        // Start returns at once, and the second transfer begins while the first is still reading.
        ResourceStreamWorker::Start(path, 0, sinkInto(first));
        ResourceStreamWorker::Start(path, 600000, sinkInto(second));
        // Each transfer adds 1 when it finishes, so a sum of 2 means both have ended.
        QTRY_COMPARE_WITH_TIMEOUT(first->finished.load() + second->finished.load(), 2, 60000);
        // Checked after both have finished, so no worker thread is left running.
        QTRY_COMPARE(ResourceStreamWorker::RunningCount(), 0);
        QCOMPARE(first->bytes, content);
        // The second transfer holds only the bytes from offset 600000 on, with nothing from the
        // first mixed in.
        QCOMPARE(second->bytes, content.mid(600000));
    }
};

QTEST_MAIN(TestResourceStream)
#include "tst_resourcestream.moc"
