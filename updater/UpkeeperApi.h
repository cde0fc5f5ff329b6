#pragma once

// The functions libupkeeper.so exports (C linkage). The host passes a
// notification function that the watcher calls on its own thread: code 0 asks
// whether to update now (return true to update), code 2 reports that there
// is nothing to do (the return value is ignored). A host whose program folder
// belongs to the system's package manager is never asked: code 3 says that
// the update server lists a newer version (DLUpdateAnnouncedVersion tells
// which) for the package manager to install; the return value is ignored.
extern "C" {
typedef bool (*UpkeeperNotifyFunction)(int code);
typedef void *(*DLUpdateStartWatcherFunction)(UpkeeperNotifyFunction notify);
typedef bool (*DLIsNeedUpdateFunction)();
typedef int (*DLUpdateNowFunction)();
typedef int (*DLUpdateAnnouncedVersionFunction)();
}
