/*
 * Wraps a MoviePipe for a resource handler's writer, refusing a negative size or a null buffer
 * with data; destroying it finishes the writing, so dropping the last handle ends the resource.
 */
#include "player/movie/MovieStream.h"

#include "player/movie/MoviePipe.h"

MovieStream::MovieStream(std::shared_ptr<MoviePipe> pipe)
    : m_pipe(std::move(pipe))
{
}

MovieStream::~MovieStream()
{
    m_pipe->FinishWriting();
}

bool MovieStream::Write(const char *data, qint64 size)
{
    if (size < 0 || (size > 0 && !data))
        return false;
    return m_pipe->Write(data, size);
}

void MovieStream::SetTotalLength(qint64 bytes)
{
    m_pipe->SetTotalLength(bytes);
}

void MovieStream::FinishWriting()
{
    m_pipe->FinishWriting();
}

bool MovieStream::IsClosed() const
{
    return m_pipe->IsClosed();
}
