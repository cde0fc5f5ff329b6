#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Owns at most one worker thread at a time. A new start is refused while the
// previous worker still runs; an ended one is joined first.
class CSingleThreadManager
{
public:
    CSingleThreadManager() = default;
    CSingleThreadManager(const CSingleThreadManager &) = delete;
    CSingleThreadManager &operator=(const CSingleThreadManager &) = delete;
    virtual ~CSingleThreadManager();

    bool Start(std::function<void()> routine);
    bool IsRunning() const { return m_running.load(); }
    // Asks the worker to stop and waits for it.
    void Stop();
    // Waits for the worker without asking it to stop.
    void Join();

    // Progress and outcome reports of the worker (codes of the subclass);
    // the base does nothing with them.
    virtual int Notify(int code) { return 1; }
    virtual void RequestStop() {}

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};
