/*
 * Set stores the signal under the mutex and wakes one waiter; Wait consumes it, so each signal
 * releases at most one wait.
 */
#include "updater/AutoResetEvent.h"

#include <chrono>

bool CAutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_condition.notify_one();
    return true;
}

bool CAutoResetEvent::Wait(long long milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A negative wait becomes a poll, which takes a kept signal or returns false at once.
    if (milliseconds < 0)
        milliseconds = 0;
    const bool signalled = m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                [this] { return m_signalled; });
    m_signalled = false;
    return signalled;
}
