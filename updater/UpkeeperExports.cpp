/*
 * C-linkage entry points with default visibility, each forwarding to the process's single
 * CUpkeeper; DLUpdateAnnouncedVersion narrows the long version number to int.
 */
#include "updater/Upkeeper.h"
#include "updater/UpkeeperApi.h"

#define UPKEEPER_EXPORT extern "C" __attribute__((visibility("default")))

UPKEEPER_EXPORT void *DLUpdateStartWatcher(UpkeeperNotifyFunction notify)
{
    return CUpkeeper::Instance().StartWatcher(notify);
}

UPKEEPER_EXPORT bool DLIsNeedUpdate()
{
    return CUpkeeper::Instance().IsNeedUpdate();
}

UPKEEPER_EXPORT int DLUpdateNow()
{
    return CUpkeeper::Instance().UpdateNow();
}

UPKEEPER_EXPORT int DLUpdateAnnouncedVersion()
{
    return static_cast<int>(CUpkeeper::Instance().AnnouncedVersion());
}
