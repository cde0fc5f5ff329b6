/*
 * Samples an mpv core's frame counters and playback position through its handle, once per call. A
 * null or invalid core yields the defaults of Counts.
 */
#include "player/movie/MovieFrameCounter.h"

#include "player/movie/MpvCore.h"

#include <mpv/client.h>

namespace {
// mpv_get_property returns a negative error code on failure, so any failed read gives the
// fallback.
qint64 integer(mpv_handle *handle, const char *name, qint64 fallback)
{
    int64_t value = 0;
    return mpv_get_property(handle, name, MPV_FORMAT_INT64, &value) >= 0 ? qint64(value) : fallback;
}
} // namespace

MovieFrameCounter::Counts MovieFrameCounter::Read(const MpvCore *core)
{
    Counts counts;
    if (!core || !core->IsValid())
        return counts;
    mpv_handle *handle = core->Handle();
    counts.frame = integer(handle, "estimated-frame-number", -1);
    counts.dropped = integer(handle, "frame-drop-count", 0);
    counts.decoderDropped = integer(handle, "decoder-frame-drop-count", 0);
    counts.delayed = integer(handle, "vo-delayed-frame-count", 0);
    // position stays -1 when mpv cannot report time-pos.
    double position = -1;
    if (mpv_get_property(handle, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0)
        counts.position = position;
    return counts;
}
