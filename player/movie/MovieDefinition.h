#pragma once

#include <QByteArray>

// The player movie's own file: a first line naming the format, then
// "name=value" lines for how the movie behaves. Unknown names are skipped so
// that older clients still load newer movies.
struct MovieDefinition
{
    int readAheadSeconds = 120;
    int watermarkIntervalMs = 30000;
    double watermarkOpacity = 0.2;
    int controlsHideDelayMs = 2500;

    static const QByteArray &Signature();
    // False (and a log line) when the bytes are not a movie.
    static bool Parse(const QByteArray &bytes, MovieDefinition &definition);
};
