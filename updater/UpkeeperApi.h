#pragma once

// The three functions libupkeeper.so exports (C linkage). The host passes a
// notification function that the watcher calls on its own thread: code 0 asks
// whether to update now (return true to update), code 2 reports that there
// is nothing to do (the return value is ignored).
extern "C" {
typedef bool (*UpkeeperNotifyFunction)(int code);
typedef void *(*DLUpdateStartWatcherFunction)(UpkeeperNotifyFunction notify);
typedef bool (*DLIsNeedUpdateFunction)();
typedef int (*DLUpdateNowFunction)();
}
