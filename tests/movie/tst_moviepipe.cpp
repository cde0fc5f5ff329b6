/*
 * Tests MoviePipe, a byte buffer of bounded size that a MovieStream writer fills, often from its
 * own std::thread, while the test thread reads from it or skips ahead. Both sides hold the pipe
 * through a shared_ptr. A write waits while the buffer is full and fails after Close or once the
 * data has ended. When a stream is released, or when FinishWriting is called, the reader gets the
 * remaining bytes and then a 0 that marks the end. A total length can be announced to a waiting
 * reader, and SetUnboundedWriter lets one thread write past the size limit.
 */
#include "player/movie/MoviePipe.h"
#include "player/movie/MovieStream.h"

#include <QTest>

#include <atomic>
#include <thread>

// The byte pipe between a resource handler's worker and the movie.
class MoviePipeTest : public QObject
{
    Q_OBJECT

private slots:
    void writerWaitsWhileTheReaderIsBehind();
    void closingMakesTheNextWriteFail();
    void closeWakesABlockedWriter();
    void lengthAnnouncementReachesTheReader();
    void releasingTheStreamEndsTheResource();
    void requestingThreadNeverWaits();
    void skipDiscardsWhatArrives();
};

void MoviePipeTest::writerWaitsWhileTheReaderIsBehind()
{
    // The capacity is 1000 bytes while the writer offers 50 chunks of 100 bytes (5000 in all), so
    // it has to stop after 10 chunks.
    auto pipe = std::make_shared<MoviePipe>(1000);
    std::atomic<qint64> written { 0 };
    std::thread writer([&] {
        MovieStream stream(pipe);
        const QByteArray chunk(100, 'a');
        for (int index = 0; index < 50; ++index) {
            if (!stream.Write(chunk.constData(), chunk.size()))
                return;
            written += chunk.size();
        }
    });
    // The writer fills the buffer and stops there.
    QTRY_COMPARE(pipe->Buffered(), qint64(1000));
    // This pause would give a writer that does not wait time to go past the limit; a count that
    // stays at 1000 shows that it waited.
    QTest::qWait(100);
    QCOMPARE(written.load(), qint64(1000));
    // Reading lets it go on; all bytes arrive in order, then the end.
    QByteArray received;
    char buffer[333];
    for (;;) {
        // A 333-byte buffer does not divide the 100-byte chunks evenly, so reads cross chunk
        // boundaries.
        const qint64 count = pipe->Read(buffer, sizeof buffer);
        QVERIFY(count >= 0);
        // Zero comes only after the writer thread's stream has been released and the buffer is
        // empty.
        if (count == 0)
            break;
        QVERIFY(pipe->Buffered() <= 1000);
        received.append(buffer, int(count));
    }
    writer.join();
    QCOMPARE(received, QByteArray(5000, 'a'));
}

void MoviePipeTest::closingMakesTheNextWriteFail()
{
    auto pipe = std::make_shared<MoviePipe>(1000);
    MovieStream stream(pipe);
    QVERIFY(stream.Write("abc", 3));
    char buffer[2];
    QCOMPARE(pipe->Read(buffer, 2), qint64(2));
    pipe->Close();
    QVERIFY(!stream.Write("d", 1));
    // After Close, Read gives -1 even though one byte ("c") of "abc" was never read.
    QCOMPARE(pipe->Read(buffer, 2), qint64(-1));
}

void MoviePipeTest::closeWakesABlockedWriter()
{
    // With only 10 bytes of room, the single 100-byte write gets stuck inside Write.
    auto pipe = std::make_shared<MoviePipe>(10);
    std::atomic<int> result { -1 };
    std::thread writer([&] {
        MovieStream stream(pipe);
        result = stream.Write(QByteArray(100, 'x').constData(), 100) ? 1 : 0;
    });
    QTRY_COMPARE(pipe->Buffered(), qint64(10));
    // A value of -1 means Write has not returned yet.
    QCOMPARE(result.load(), -1);
    pipe->Close();
    writer.join();
    QCOMPARE(result.load(), 0);
}

void MoviePipeTest::lengthAnnouncementReachesTheReader()
{
    auto pipe = std::make_shared<MoviePipe>();
    QCOMPARE(pipe->TotalLength(), qint64(-1));
    std::thread writer([pipe] {
        MovieStream stream(pipe);
        stream.SetTotalLength(123456);
    });
    // This call returns once the writer announces the length.
    QCOMPARE(pipe->WaitForTotalLength(), qint64(123456));
    writer.join();
    // A writer that never announces leaves the length unknown, not zero.
    auto silent = std::make_shared<MoviePipe>();
    {
        MovieStream stream(silent);
        stream.Write("x", 1);
    }
    // The silent stream's release ends the pipe, so the wait returns -1 instead of blocking for
    // ever.
    QCOMPARE(silent->WaitForTotalLength(), qint64(-1));
}

void MoviePipeTest::releasingTheStreamEndsTheResource()
{
    auto pipe = std::make_shared<MoviePipe>();
    auto stream = std::make_shared<MovieStream>(pipe);
    // The lambda holds its own copy of the stream, so the pipe ends only when the last of the two
    // copies is reset, on whichever thread that happens.
    std::thread writer([stream]() mutable {
        stream->Write("hello", 5);
        stream.reset();
    });
    stream.reset();
    writer.join();
    char buffer[16];
    QCOMPARE(pipe->Read(buffer, sizeof buffer), qint64(5));
    // A clean end gives 0, unlike the -1 that follows Close.
    QCOMPARE(pipe->Read(buffer, sizeof buffer), qint64(0));
    QVERIFY(pipe->IsFinished());
    // Nothing may be added after the end.
    MovieStream late(pipe);
    QVERIFY(!late.Write("x", 1));
}

void MoviePipeTest::requestingThreadNeverWaits()
{
    // A handler answering "done" writes everything on the thread that asked,
    // before anyone reads: more than the buffer holds must not block it.
    auto pipe = std::make_shared<MoviePipe>(16);
    // Writes from this thread ignore the 16-byte limit; without this, the 1000-byte Write would
    // block with no reader to drain it.
    pipe->SetUnboundedWriter(std::this_thread::get_id());
    MovieStream stream(pipe);
    const QByteArray content(1000, 'k');
    QVERIFY(stream.Write(content.constData(), content.size()));
    stream.FinishWriting();
    QByteArray received(2000, '\0');
    // Asked for 2000 bytes, Read returns the 1000 that exist, because the writing has finished.
    QCOMPARE(pipe->Read(received.data(), received.size()), qint64(1000));
    QCOMPARE(received.left(1000), content);
}

void MoviePipeTest::skipDiscardsWhatArrives()
{
    // A 64-byte capacity is far smaller than the 200 bytes skipped, so Skip has to consume several
    // refills as they arrive.
    auto pipe = std::make_shared<MoviePipe>(64);
    std::thread writer([pipe] {
        MovieStream stream(pipe);
        QByteArray bytes;
        for (int index = 0; index < 300; ++index)
            bytes.append(char(index % 256));
        stream.Write(bytes.constData(), bytes.size());
    });
    QCOMPARE(pipe->Skip(200), qint64(200));
    char next = 0;
    QCOMPARE(pipe->Read(&next, 1), qint64(1));
    QCOMPARE(int(uchar(next)), 200);
    // Skipping past the end stops at the end.
    QCOMPARE(pipe->Skip(1000), qint64(99));
    writer.join();
}

QTEST_GUILESS_MAIN(MoviePipeTest)
#include "tst_moviepipe.moc"
