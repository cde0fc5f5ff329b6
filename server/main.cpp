// vantro-demo-server: the demo school the client and its tests talk to.

#include "server/SchoolServer.h"
#include "server/ServerOptions.h"
#include "server/UpdatePublisher.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    ServerOptions options;
    std::string error;
    bool helpOnly = false;
    if (!options.Parse(argc, argv, error, helpOnly)) {
        std::fprintf(helpOnly ? stdout : stderr, "%s\n", error.c_str());
        return helpOnly ? 0 : 2;
    }

    // Stop signals are taken by one thread with sigwait, so every other thread
    // (cpp-httplib's workers, the video maker) must have them blocked; the mask
    // is set before any thread starts and inherited by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SchoolServer server(options);
    if (!server.Prepare(error)) {
        std::fprintf(stderr, "vantro-demo-server: %s\n", error.c_str());
        server.Shutdown();
        return 1;
    }

    // Start-up steps that need the content folder, the file server and the
    // server's own address go here, before the banner and the first request.
    {
        UpdatePublisher publisher(server.updateFolder(), server.baseUrl(), options.updateOptions);
        std::string reason;
        if (!publisher.Publish(reason))
            std::fprintf(stderr, "vantro-demo-server: no client package published: %s\n", reason.c_str());
    }

    std::atomic<bool> finished { false };
    std::thread signalWaiter([&server, &stopSignals, &finished] {
        int received = 0;
        sigwait(&stopSignals, &received);
        if (received != SIGUSR1)
            std::fprintf(stderr, "vantro-demo-server: stopping (signal %d)\n", received);
        // A signal that comes before the listening loop runs would find nothing
        // to stop: repeat until the loop has ended.
        while (!finished) {
            server.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    server.PrintBanner();
    const bool served = server.Run();
    finished = true;
    // Wakes the signal thread when the server ended by itself.
    pthread_kill(signalWaiter.native_handle(), SIGUSR1);
    signalWaiter.join();
    server.Shutdown();
    return served ? 0 : 1;
}
