/*
 * Fills a MainWidgetServices with SingleInstance's hand-over port and functions and an update
 * action, then installs it with Set.
 */
#include "app/ShellServices.h"

#include "app/SingleInstance.h"
#include "app/UpdaterLibrary.h"
#include "shell/MainWidgetServices.h"

void ProvideShellServices()
{
    MainWidgetServices services;
    services.handOverPort = SingleInstance::kHandOverPort;
    services.publishHandOverPort = &SingleInstance::PublishHandOverPort;
    services.handOverPath = &SingleInstance::HandOverPath;
    services.handOverShownName = &SingleInstance::HandOverShownName;
    services.portOwner = &SingleInstance::LoopbackUdpPortOwner;
    // Gives false when the updater library is not loaded, so the caller learns that no update was
    // started.
    services.updateNow = [] {
        if (!UpdaterLibrary::IsLoaded())
            return false;
        UpdaterLibrary::UpdateNow();
        return true;
    };
    MainWidgetServices::Set(services);
}
