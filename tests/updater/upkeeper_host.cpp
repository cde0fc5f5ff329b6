// A host program without Qt for the updater library: loads libupkeeper.so
// from its own folder, starts the watcher with a notification function that
// always agrees, and waits for the library to end it.
#include "updater/UpkeeperApi.h"

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
bool AlwaysUpdate(int code)
{
    std::printf("notification %d\n", code);
    std::fflush(stdout);
    return code == 0;
}
} // namespace

int main()
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 2;
    std::string folder(self);
    folder = folder.substr(0, folder.rfind('/') + 1);
    void *library = dlopen((folder + "libupkeeper.so").c_str(), RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto start = reinterpret_cast<DLUpdateStartWatcherFunction>(dlsym(library, "DLUpdateStartWatcher"));
    if (!start)
        return 2;
    start(&AlwaysUpdate);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 3; // the library did not end the process
}
