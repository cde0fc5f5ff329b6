#pragma once

#include <libtorrent/settings_pack.hpp>

// The session's settings: where it listens, DHT, protocol encryption and the
// transfer tuning that lets web seeds fill a fast link.
class PeerSettings
{
public:
    // Listens on the first port of [firstPort, lastPort] that is free.
    static libtorrent::settings_pack ForSession(int firstPort, int lastPort);

    // Bytes asked of a web seed in one request. Under a download limit the
    // session reads a request's bytes only once the limit allows all of
    // them, so large requests would make progress jump in long steps.
    static int WebSeedRequestBytes(int downloadLimit);
};
