#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Where a resource's bytes go. `setTotalLength` gets the size of the whole
// file, also when the transfer starts at an offset. `write` may block while the reader is behind
// and answers false once the reader no longer wants data; `finish` is called
// exactly once, at the end of the transfer, whatever ended it.
struct ResourceSink {
    std::function<bool(const char *data, qint64 size)> write;
    std::function<void(qint64 bytes)> setTotalLength;
    std::function<void()> finish;
};

// Copies a local file from a byte offset into a sink on a thread of its own,
// in 64 KiB chunks with a short pause after each, so a long video never sits
// whole in memory nor floods the reader. Each transfer is independent: a seek
// starts a second one beside the first, which ends when its reader lets go.
class ResourceStreamWorker
{
public:
    static constexpr qint64 kChunkSize = 65536;
    static constexpr int kPauseMs = 3;

    // Starts the transfer and returns at once; the thread is not joined.
    static void Start(const QString &path, quint64 start, ResourceSink sink);

    // The transfer itself, on the calling thread (what Start runs).
    static void Run(const QString &path, quint64 start, const ResourceSink &sink);

    // Transfers still running in this process.
    static int RunningCount();
};
