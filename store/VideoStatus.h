#pragma once

// The "status" column of a VideoList row: where the video stands in the
// download queue. The numbers are stored in every user's database and read by
// the views; they never change meaning.
namespace VideoStatus {
enum Value : int {
    Queued = 0,         // video record being fetched, or waiting for a slot
    RecordFailed = 1,   // the video-record request failed
    RecordReceived = 2, // seed being fetched, or stored and waiting for a slot
    SeedFailed = 3,     // the seed request failed
    Downloading = 4,    // transfer task running (downloading or paused)
    TaskFailed = 5,     // the transfer task could not be created
    Complete = 6,       // downloaded (seeding for a while, then released)
};
} // namespace VideoStatus
