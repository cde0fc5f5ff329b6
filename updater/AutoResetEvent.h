#pragma once

#include <condition_variable>
#include <mutex>

// An event that wakes one wait and then resets itself; a signal given while
// nobody waits is kept for the next wait.
class CAutoResetEvent
{
public:
    bool Set();
    // Waits up to the given milliseconds; true when the event was signalled.
    bool Wait(long long milliseconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};
