/*
 * Copies a file from a byte offset into a ResourceSink on detached threads, counting running
 * transfers in a process-wide atomic. Start raises the count before the thread exists and lowers
 * it when Run returns or when no thread can be made. Run opens the file through PlayableFile,
 * reports the whole size, then copies chunk by chunk until the end, a read failure or the sink
 * refusing more. Every path through Run ends by calling finish.
 */
#include "player/ResourceStreamWorker.h"

#include "player/PlayableFile.h"

#include <QDebug>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
std::atomic<int> g_running{0};
} // namespace

void ResourceStreamWorker::Start(const QString &path, quint64 start, ResourceSink sink)
{
    // The count is raised before the thread exists, so RunningCount includes a transfer that is
    // still starting.
    ++g_running;
    try {
        std::thread([path, start, sink = std::move(sink)]() {
            Run(path, start, sink);
            --g_running;
        }).detach();
    } catch (const std::system_error &error) {
        --g_running;
        qDebug() << "ResourceStreamWorker: no thread for" << path << error.what();
        if (sink.finish)
            sink.finish();
    }
}

void ResourceStreamWorker::Run(const QString &path, quint64 start, const ResourceSink &sink)
{
    QFile file;
    QString why;
    // Once QFile opens the descriptor, it owns it through AutoCloseHandle; if that open fails, the
    // descriptor is closed by hand.
    const int fd = PlayableFile::OpenForReading(path, &why);
    if (fd < 0) {
        qDebug() << "ResourceStreamWorker: cannot open" << path << why;
    } else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        qDebug() << "ResourceStreamWorker: cannot read" << path << file.errorString();
        ::close(fd);
    } else if (start >= quint64(file.size())) {
        qDebug() << "ResourceStreamWorker: start" << start << "is at or past the end of" << path;
        if (sink.setTotalLength)
            sink.setTotalLength(file.size());
    } else if (!file.seek(qint64(start))) {
        qDebug() << "ResourceStreamWorker: cannot seek" << path << "to" << start;
    } else {
        const qint64 size = file.size();
        if (sink.setTotalLength)
            sink.setTotalLength(size);
        std::vector<char> buffer(size_t(kChunkSize), '\0');
        qint64 position = qint64(start);
        while (position < size) {
            // For a 150000-byte file read from 0, the chunks are 65536, 65536 and 18928 bytes.
            const qint64 wanted = qMin(kChunkSize, size - position);
            const qint64 read = file.read(buffer.data(), wanted);
            if (read <= 0) {
                // A file cut short under us ends the resource where it ends.
                qDebug() << "ResourceStreamWorker: read failed in" << path << "at" << position;
                break;
            }
            position += read;
            // A false answer ends the loop, and finish below still runs.
            if (!sink.write(buffer.data(), read)) {
                qDebug() << "ResourceStreamWorker: the reader closed" << path << "at" << position;
                break;
            }
            // The pause follows every chunk, the last one included.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        }
    }
    if (sink.finish)
        sink.finish();
}

int ResourceStreamWorker::RunningCount()
{
    return g_running.load();
}
