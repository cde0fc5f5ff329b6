#pragma once

#include "updater/UpkeeperApi.h"

// The client's side of the updater library libupkeeper.so: loaded once from
// the program folder, never unloaded. A missing library or export turns the
// update checks off without a word.
class UpdaterLibrary {
public:
    static bool Load();        // loads libupkeeper.so from the program folder once; later calls report the first result
    static bool IsLoaded();
    static void StartWatcher(); // looks up DLUpdateStartWatcher and calls it with the notification callback; silent when missing
    static int UpdateNow();    // calls DLUpdateNow when loaded and found; returns its result, -1 when not available
    // The function the watcher calls on its own thread (what StartWatcher hands over).
    static UpkeeperNotifyFunction NotificationFunction();
};
