/*
 * Hands mpv custom stream addresses and serves each open of one from a MovieReader that mpv's
 * threads drive through the read, seek, size, close and cancel callbacks. The first open of an
 * address takes the pipe given to Add; after a seek the reader drops its pipe and the next read
 * opens a transfer at the new offset through OpenTransfer. OpenTransfer queues the source's opener
 * onto the GUI context's thread and waits for its answer in 50 ms slices, giving up on a cancel
 * from mpv or on Shutdown. A late answer to a reader that gave up is closed at once, so its writer
 * stops.
 */
#include "player/movie/MovieSourceRegistry.h"

#include "player/movie/MoviePipe.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

// One added address: its opener and the pipe the first open starts with; the mutex guards that
// pipe.
struct MovieSource
{
    MovieSourceRegistry::TransferOpener open;
    std::mutex mutex;
    std::shared_ptr<MoviePipe> first;
};

namespace {

// A seek this short ahead is read through instead of opening a new transfer:
// the bytes are on their way already.
constexpr qint64 kSkipAheadLimit = 512 * 1024;

// Shared between the waiting reader and the queued GUI call; held by shared_ptr so whichever side
// finishes last frees it.
struct TransferWait
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    std::shared_ptr<MoviePipe> pipe;
};

// One open of a source by mpv.
struct MovieReader
{
    MovieSourceRegistry *registry = nullptr;
    std::shared_ptr<MovieSource> source;
    std::mutex mutex;
    std::shared_ptr<MoviePipe> pipe;
    qint64 position = 0;
    // Atomic because CancelFn sets it while a read may be waiting in OpenTransfer, which polls it.
    std::atomic<bool> cancelled { false };

    std::shared_ptr<MoviePipe> CurrentPipe()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pipe;
    }

    // Swaps under the lock and closes the old pipe outside it. A pipe that arrives after a cancel
    // is closed at once.
    void SetPipe(std::shared_ptr<MoviePipe> next)
    {
        std::shared_ptr<MoviePipe> old;
        {
            std::lock_guard<std::mutex> lock(mutex);
            old = std::move(pipe);
            pipe = std::move(next);
            if (cancelled && pipe)
                pipe->Close();
        }
        if (old)
            old->Close();
    }

    // Returns the current pipe, or opens a transfer at the current position; null once cancelled
    // or when no transfer could be had.
    std::shared_ptr<MoviePipe> EnsurePipe()
    {
        if (auto current = CurrentPipe())
            return current;
        if (cancelled)
            return nullptr;
        auto opened = registry->OpenTransfer(source, position, [this] { return bool(cancelled); });
        SetPipe(opened);
        return CurrentPipe();
    }
};

int64_t ReadFn(void *cookie, char *buffer, uint64_t size)
{
    auto *reader = static_cast<MovieReader *>(cookie);
    auto pipe = reader->EnsurePipe();
    if (!pipe)
        return -1;
    const qint64 count = pipe->Read(buffer, qint64(size));
    if (count < 0)
        return -1;
    reader->position += count;
    return count;
}

int64_t SeekFn(void *cookie, int64_t offset)
{
    auto *reader = static_cast<MovieReader *>(cookie);
    if (reader->cancelled || offset < 0)
        return MPV_ERROR_GENERIC;
    if (offset == reader->position)
        return offset;
    auto pipe = reader->CurrentPipe();
    // Worked case: at 1,000,000 a seek to 1,300,000 is 300,000 ahead, within 524,288, so the bytes
    // are skipped. If Skip returns fewer, the reader falls through and reopens at the offset.
    if (pipe && offset > reader->position && offset - reader->position <= kSkipAheadLimit) {
        reader->position += pipe->Skip(offset - reader->position);
        if (reader->position == offset)
            return offset;
    }
    // Opened lazily at the next read: mpv often seeks several times in a row
    // while probing, and only the last offset needs a transfer.
    reader->SetPipe(nullptr);
    reader->position = offset;
    return offset;
}

int64_t SizeFn(void *cookie)
{
    auto *reader = static_cast<MovieReader *>(cookie);
    auto pipe = reader->EnsurePipe();
    if (!pipe)
        return MPV_ERROR_UNSUPPORTED;
    // Blocks until the writer tells the total length; a negative answer tells mpv the size is
    // unknown.
    const qint64 length = pipe->WaitForTotalLength();
    return length >= 0 ? int64_t(length) : int64_t(MPV_ERROR_UNSUPPORTED);
}

void CloseFn(void *cookie)
{
    auto *reader = static_cast<MovieReader *>(cookie);
    reader->SetPipe(nullptr);
    delete reader;
}

void CancelFn(void *cookie)
{
    auto *reader = static_cast<MovieReader *>(cookie);
    reader->cancelled = true;
    // Closing the pipe is what ends a read blocked on it.
    if (auto pipe = reader->CurrentPipe())
        pipe->Close();
}

int OpenFn(void *userData, char *uri, mpv_stream_cb_info *info)
{
    auto *registry = static_cast<MovieSourceRegistry *>(userData);
    auto source = registry->Find(QString::fromUtf8(uri));
    if (!source) {
        qDebug() << "Movie: no source for" << uri;
        return MPV_ERROR_LOADING_FAILED;
    }
    auto *reader = new MovieReader;
    reader->registry = registry;
    reader->source = source;
    {
        std::lock_guard<std::mutex> lock(source->mutex);
        // Moved out, so only the first open gets the prepared pipe; later opens of the same
        // address open their own transfer at their position.
        reader->pipe = std::move(source->first);
    }
    info->cookie = reader;
    info->read_fn = ReadFn;
    info->seek_fn = SeekFn;
    info->size_fn = SizeFn;
    info->close_fn = CloseFn;
    info->cancel_fn = CancelFn;
    return 0;
}

} // namespace

const char *MovieSourceRegistry::Protocol()
{
    return "vantro-movie";
}

MovieSourceRegistry::MovieSourceRegistry(mpv_handle *handle, QObject *guiContext)
    : m_context(guiContext)
{
    // With a null handle nothing is registered, and no address from Add can be opened.
    if (handle && mpv_stream_cb_add_ro(handle, Protocol(), this, OpenFn) < 0)
        qDebug() << "Movie: the stream protocol could not be registered";
}

MovieSourceRegistry::~MovieSourceRegistry()
{
    Shutdown();
}

QString MovieSourceRegistry::Add(TransferOpener opener, std::shared_ptr<MoviePipe> first)
{
    auto source = std::make_shared<MovieSource>();
    source->open = std::move(opener);
    source->first = std::move(first);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids only grow under the lock, so each address is handed out once, e.g. the protocol followed
    // by "://1", then "://2".
    const QString address = QStringLiteral("%1://%2").arg(QLatin1String(Protocol())).arg(m_nextId++);
    m_sources[address] = source;
    return address;
}

void MovieSourceRegistry::Remove(const QString &address)
{
    std::shared_ptr<MovieSource> source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_sources.find(address);
        if (found == m_sources.end())
            return;
        source = found->second;
        m_sources.erase(found);
    }
    // A first pipe no reader took is closed, so its writer's next Write answers false.
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->first)
        source->first->Close();
    source->first.reset();
}

void MovieSourceRegistry::Shutdown()
{
    std::map<QString, std::shared_ptr<MovieSource>> sources;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
        // Swapped out so the pipes are closed outside the registry lock; m_shutdown makes later
        // OpenTransfer calls and waiting loops give up.
        sources.swap(m_sources);
    }
    for (auto &entry : sources) {
        std::lock_guard<std::mutex> lock(entry.second->mutex);
        if (entry.second->first)
            entry.second->first->Close();
        entry.second->first.reset();
    }
}

std::shared_ptr<MovieSource> MovieSourceRegistry::Find(const QString &address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sources.find(address);
    return found == m_sources.end() ? nullptr : found->second;
}

std::shared_ptr<MoviePipe> MovieSourceRegistry::OpenTransfer(
    const std::shared_ptr<MovieSource> &source, qint64 offset, const std::function<bool()> &cancelled)
{
    auto wait = std::make_shared<TransferWait>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown)
            return nullptr;
        // The opener is copied so the queued call does not touch the source.
        TransferOpener open = source->open;
        QMetaObject::invokeMethod(
            m_context,
            [wait, open, offset] {
                std::shared_ptr<MoviePipe> pipe = open ? open(offset) : nullptr;
                std::lock_guard<std::mutex> lock(wait->mutex);
                // The reader already gave up, so nobody will read this pipe.
                if (wait->abandoned && pipe)
                    pipe->Close();
                wait->pipe = pipe;
                wait->finished = true;
                wait->done.notify_all();
            },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(wait->mutex);
    // Woken by the answer; a cancel from mpv or a shutdown is noticed on the
    // next slice.
    while (!wait->finished) {
        if (cancelled()) {
            wait->abandoned = true;
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> registryLock(m_mutex);
            if (m_shutdown) {
                wait->abandoned = true;
                return nullptr;
            }
        }
        // The 50 ms slice bounds how late a cancel or shutdown is noticed.
        wait->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return wait->pipe;
}
