#pragma once

#include <libtorrent/settings_pack.hpp>

#include <string>

// The session's settings: where it listens, how it finds classmates (the
// seed's trackers, local service discovery, DHT), protocol encryption, and the
// transfer tuning that lets web seeds fill a fast link and peers share a
// lesson before the school's uplink is asked for it again.
class PeerSettings
{
public:
    // Listens on the first port of [firstPort, lastPort] that is free, on
    // every interface or, with an `address`, on that address only (and
    // connects out from it).
    static libtorrent::settings_pack ForSession(int firstPort, int lastPort, const std::string &address = {});

    // Bytes asked of a web seed in one request. Under a download limit the
    // session reads a request's bytes only once the limit allows all of
    // them, so large requests would make progress jump in long steps.
    static int WebSeedRequestBytes(int downloadLimit);

    // While a student waits for pieces under a deadline: requests small
    // enough that a web seed on a slow line answers the deadline's piece
    // within about a second instead of finishing an 8 MiB stretch first,
    // and fewer of them queued on its connection.
    // Under a download limit the session reads a request's bytes only once
    // the limit allows all of them: about an eighth of a second's worth.
    static int StreamingRequestBytes(int downloadLimit);
    static constexpr int StreamingPipelineSize = 2;
    // The session's tick (libtorrent's default, and while a student waits:
    // under a download limit a connection gets its bytes after about two
    // ticks, once per round trip of the player; 100 ms gave a 32 MiB lesson
    // its first frame after 1.6 s at 2 MB/s, 50 ms after 1.0 s).
    static constexpr int TickMs = 500;
    static constexpr int StreamingTickMs = 50;
    static constexpr int PipelineSize = 20;
    // libtorrent's default: pieces a task picks at random before it goes
    // by priority and rarity.
    static constexpr int InitialPickerThreshold = 4;
};
