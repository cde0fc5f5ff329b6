/*
 * Carries one resource's bytes from a writer thread to the reading thread through a string buffer
 * under one mutex. m_readable wakes the reader on data, a length, the end or closing, and
 * m_writable wakes writers when the reader drains or closes the pipe. Read bytes are passed over
 * with a head offset instead of being erased at once.
 */
#include "player/movie/MoviePipe.h"

#include <algorithm>
#include <cstring>

MoviePipe::MoviePipe(qint64 capacity)
    : m_capacity(std::max<qint64>(capacity, 1))
{
}

bool MoviePipe::Write(const char *data, qint64 size)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool unbounded = std::this_thread::get_id() == m_unboundedWriter;
    while (size > 0) {
        if (!unbounded)
            m_writable.wait(lock, [this] { return m_closed || PendingLocked() < m_capacity; });
        if (m_closed)
            return false;
        if (m_finished)
            return false;
        // Writes go in pieces that fit. With the default 512 KiB and 500 KiB pending, a 100 KiB
        // write appends 12 KiB and then waits for the reader. The unbounded writer appends
        // everything at once.
        const qint64 room = unbounded ? size : std::min(size, m_capacity - PendingLocked());
        // The consumed front is dropped only once it outweighs what is left,
        // so the buffer is not moved on every read.
        if (m_head > 0 && m_head >= PendingLocked()) {
            // With 300 bytes read and 100 pending, the 300 read bytes are dropped before
            // appending.
            m_data.erase(0, size_t(m_head));
            m_head = 0;
        }
        m_data.append(data, size_t(room));
        data += room;
        size -= room;
        m_readable.notify_all();
    }
    return !m_closed;
}

void MoviePipe::SetTotalLength(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative lengths are kept as -1, the same as a length never announced.
    m_totalLength = bytes >= 0 ? bytes : -1;
    m_readable.notify_all();
}

void MoviePipe::FinishWriting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_readable.notify_all();
}

void MoviePipe::SetUnboundedWriter(std::thread::id writer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unboundedWriter = writer;
}

qint64 MoviePipe::Read(char *data, qint64 maxSize)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_readable.wait(lock, [this] { return m_closed || m_finished || PendingLocked() > 0; });
    if (m_closed)
        return -1;
    const qint64 count = std::min(maxSize, PendingLocked());
    // When writing finished and nothing is pending, this gives 0, the end of the resource.
    if (count <= 0)
        return 0;
    std::memcpy(data, m_data.data() + m_head, size_t(count));
    m_head += count;
    // A fully read buffer is reset, so the next write starts at offset 0 with nothing to erase.
    if (m_head == qint64(m_data.size())) {
        m_data.clear();
        m_head = 0;
    }
    m_writable.notify_all();
    return count;
}

qint64 MoviePipe::Skip(qint64 size)
{
    qint64 skipped = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (skipped < size) {
        m_readable.wait(lock, [this] { return m_closed || m_finished || PendingLocked() > 0; });
        // Closing, or an end with nothing left, stops the skip short, so the answer can be below
        // size.
        if (m_closed || PendingLocked() == 0)
            break;
        const qint64 count = std::min(size - skipped, PendingLocked());
        m_head += count;
        skipped += count;
        if (m_head == qint64(m_data.size())) {
            m_data.clear();
            m_head = 0;
        }
        m_writable.notify_all();
    }
    return skipped;
}

qint64 MoviePipe::WaitForTotalLength()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_readable.wait(
        lock, [this] { return m_closed || m_finished || m_totalLength >= 0 || PendingLocked() > 0; });
    return m_totalLength;
}

qint64 MoviePipe::TotalLength() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_totalLength;
}

void MoviePipe::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Freeing the data and waking both sides makes a waiting Write answer false and a waiting Read
    // answer -1.
    m_closed = true;
    m_data.clear();
    m_data.shrink_to_fit();
    m_head = 0;
    m_readable.notify_all();
    m_writable.notify_all();
}

bool MoviePipe::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

bool MoviePipe::IsFinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

qint64 MoviePipe::Buffered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return PendingLocked();
}
