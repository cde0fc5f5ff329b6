#pragma once

#include <QtGlobal>

// One look at a peer task: bytes done of the whole seed, a state number that
// changes whenever the task's state changes, the download speed and how
// much of it classmates sent.
struct PeerTaskProgress
{
    // Bytes of pieces that passed their hash check, of the whole seed.
    qint64 done = 0;
    qint64 wanted = 0;
    // Every piece passed its hash check (not just those wanted right now).
    bool complete = false;
    int state = 0;
    quint32 downloadSpeed = 0; // payload bytes per second
    // Of the bytes received in this session, those that came from other
    // students rather than the school.
    qint64 fromPeers = 0;
};
