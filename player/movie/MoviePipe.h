#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The bounded buffer between one resource transfer and the movie. A writer on
// any thread waits while the movie is behind; the movie reads on its own
// thread and closes the pipe when it no longer wants the data (seek, stop, a
// new load), which makes every further write fail.
class MoviePipe
{
public:
    static constexpr qint64 DefaultCapacity = 512 * 1024;

    explicit MoviePipe(qint64 capacity = DefaultCapacity);

    // Writer side.
    bool Write(const char *data, qint64 size);
    void SetTotalLength(qint64 bytes);
    void FinishWriting();
    // Writes from this thread never wait: it is the thread that asked for the
    // resource, and the movie cannot read while it is busy writing.
    void SetUnboundedWriter(std::thread::id writer);

    // Reader side. Read waits for data and answers the bytes copied, 0 at the
    // end of the resource, -1 once the pipe was closed.
    qint64 Read(char *data, qint64 maxSize);
    // Discards up to `size` bytes as they arrive; answers how many went.
    qint64 Skip(qint64 size);
    // Waits until the length is announced, data arrived or writing ended;
    // -1 when the writer never announced a length.
    qint64 WaitForTotalLength();
    qint64 TotalLength() const;
    void Close();
    bool IsClosed() const;
    bool IsFinished() const;
    qint64 Buffered() const;

private:
    qint64 PendingLocked() const { return qint64(m_data.size()) - m_head; }

    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_readable;
    std::condition_variable m_writable;
    std::string m_data;
    qint64 m_head = 0;
    qint64 m_totalLength = -1;
    bool m_finished = false;
    bool m_closed = false;
    std::thread::id m_unboundedWriter;
};
