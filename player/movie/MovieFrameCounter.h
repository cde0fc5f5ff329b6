#pragma once

#include <QtGlobal>

class MpvCore;

// What an mpv core has shown and dropped of the current video so far, for
// benchmarks that watch playback keep its pace while other work runs.
class MovieFrameCounter
{
public:
    struct Counts
    {
        qint64 frame = -1;          // the frame shown now (its number in the video)
        qint64 dropped = 0;         // dropped by the video output, being late
        qint64 decoderDropped = 0;  // dropped before decoding, being late
        qint64 delayed = 0;         // shown later than due
        double position = -1;       // seconds into the video
    };

    static Counts Read(const MpvCore *core);
};
