#include "updater/SingleThreadManager.h"

#include "updater/UpkeeperLog.h"

#include <system_error>

CSingleThreadManager::~CSingleThreadManager()
{
    // A subclass stops its worker in its own destructor, while its members
    // still exist; this only catches a worker that was never asked to stop.
    Join();
}

bool CSingleThreadManager::Start(std::function<void()> routine)
{
    if (m_running.load()) {
        UpkeeperLog("worker start refused: the previous worker still runs");
        return false;
    }
    Join();
    m_running = true;
    try {
        m_thread = std::thread([this, routine = std::move(routine)] {
            routine();
            m_running = false;
        });
    } catch (const std::system_error &error) {
        m_running = false;
        UpkeeperLog("worker thread did not start: %s", error.what());
        return false;
    }
    return true;
}

void CSingleThreadManager::Stop()
{
    if (m_running.load())
        RequestStop();
    Join();
}

void CSingleThreadManager::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}
