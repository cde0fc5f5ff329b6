#pragma once

#include "updater/AsyncGetHttpFile.h"

#include <atomic>

// A download into memory whose percentage the window can show.
class ProgressDownload : public CAsyncGetHttpFile
{
public:
    ProgressDownload() { SetSaveToFile(false); }
    int Notify(int code) override
    {
        if ((code & 0xffff) == 2)
            m_percent = code >> 16;
        else if (code == 3)
            m_percent = 0;
        return 1;
    }
    int Percent() const { return m_percent.load(); }

private:
    std::atomic<int> m_percent{0};
};
