#pragma once

#include <QtGlobal>

#include <memory>

class MoviePipe;

// What a resource handler writes a resource into. It may be handed to a worker
// thread: Write blocks while the movie is behind and answers false once the
// movie has closed the transfer (a seek, a stop or a new load), which is the
// worker's cue to end. The resource ends with FinishWriting, or when the last
// handle the writer holds goes away.
class MovieStream
{
public:
    explicit MovieStream(std::shared_ptr<MoviePipe> pipe);
    ~MovieStream();
    MovieStream(const MovieStream &) = delete;
    MovieStream &operator=(const MovieStream &) = delete;

    bool Write(const char *data, qint64 size);
    // The size of the whole resource in bytes, also when this transfer starts
    // at an offset; it lets the movie seek.
    void SetTotalLength(qint64 bytes);
    void FinishWriting();
    // True once the movie no longer wants the data; a writer that waits for
    // its bytes elsewhere looks here to give up.
    bool IsClosed() const;

private:
    std::shared_ptr<MoviePipe> m_pipe;
};

using MovieStreamPtr = std::shared_ptr<MovieStream>;
