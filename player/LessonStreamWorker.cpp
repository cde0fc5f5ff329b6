/*
 * Feeds a still-downloading lesson into a movie stream on a detached thread. Start spawns the
 * thread, and Run copies verified bytes from the reader in 64 KiB chunks. A process-wide counter
 * tracks live transfers.
 */
#include "player/LessonStreamWorker.h"

#include "download/LessonStreamReader.h"

#include <QDebug>

#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_running{0};
} // namespace

void LessonStreamWorker::Start(std::shared_ptr<LessonStreamReader> reader, quint64 start, MovieStreamPtr stream)
{
    // Counted before the thread exists, so RunningCount never misses a live transfer. The catch
    // undoes the count when no thread can be made, and finishes the stream so the movie does not
    // wait for bytes that will never come.
    ++g_running;
    try {
        std::thread([reader = std::move(reader), start, stream]() {
            Run(reader, start, stream);
            --g_running;
        }).detach();
    } catch (const std::system_error &error) {
        --g_running;
        qDebug() << "LessonStreamWorker: no thread:" << error.what();
        stream->FinishWriting();
    }
}

void LessonStreamWorker::Run(const std::shared_ptr<LessonStreamReader> &reader, quint64 start,
                             const MovieStreamPtr &stream)
{
    const qint64 size = reader->Size();
    stream->SetTotalLength(size);
    qint64 position = qint64(start);
    qDebug() << "LessonStreamWorker: reading from" << position << "of" << size;
    // Lets the reader stop waiting for missing pieces once the movie has closed the stream.
    const auto cancelled = [&stream] { return stream->IsClosed(); };
    while (position < size) {
        QByteArray bytes;
        const LessonStreamReader::Result result = reader->Read(position, size - position, &bytes, cancelled);
        if (result == LessonStreamReader::Result::Cancelled) {
            qDebug() << "LessonStreamWorker: the reader let go at" << position;
            break;
        }
        if (result == LessonStreamReader::Result::Failed) {
            qDebug() << "LessonStreamWorker: the download ended at" << position << ":" << reader->Error();
            break;
        }
        if (result == LessonStreamReader::Result::End)
            break;
        bool written = true;
        // Example: 150000 bytes go out as 65536, 65536 and 18928; a false Write means the movie
        // closed the stream.
        for (qint64 from = 0; written && from < bytes.size(); from += kChunkSize)
            written = stream->Write(bytes.constData() + from, qMin<qint64>(kChunkSize, bytes.size() - from));
        if (!written) {
            qDebug() << "LessonStreamWorker: the reader closed at" << position;
            break;
        }
        position += bytes.size();
    }
    // Reached on every exit from the loop, including a start at or past the end.
    stream->FinishWriting();
}

int LessonStreamWorker::RunningCount()
{
    return g_running.load();
}
