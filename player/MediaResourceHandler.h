#pragma once

#include "player/movie/MovieHost.h"
#include "player/movie/MovieStream.h"

#include <QString>

// Answers the movie's requests for resources: the skin at once from the
// program's resources, a video address by streaming the local file on a
// thread of its own (from the requested byte on), anything else refused.
class MediaResourceHandler
{
public:
    static MovieHost::ResourceResult LoadResource(const QString &address, const MovieStreamPtr &stream);
};
