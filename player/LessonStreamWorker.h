#pragma once

#include "player/movie/MovieStream.h"

#include <QtGlobal>

#include <memory>

class LessonStreamReader;

// Copies a lesson that is still downloading into the movie's stream, from a
// byte offset on, on a thread of its own: each piece as soon as it has been
// verified, waiting for the ones still missing. The wait ends when the movie
// lets go of the stream (seek, stop, page closed, exit) or the download
// fails; the GUI thread never waits here.
class LessonStreamWorker
{
public:
    static constexpr qint64 kChunkSize = 65536;

    // Starts the transfer and returns at once; the thread is not joined.
    static void Start(std::shared_ptr<LessonStreamReader> reader, quint64 start, MovieStreamPtr stream);
    // The transfer itself, on the calling thread.
    static void Run(const std::shared_ptr<LessonStreamReader> &reader, quint64 start, const MovieStreamPtr &stream);
    // Transfers still running in this process.
    static int RunningCount();
};
