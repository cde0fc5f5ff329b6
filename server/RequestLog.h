#pragma once

#include "server/JsonText.h"

#include <cstdio>
#include <mutex>
#include <string>

// One JSON object per line for every request to the programming interface and
// the pages (action, decoded parameters, outcome), so tests can see what the
// client sent. Each line is flushed at once.
class RequestLog
{
public:
    explicit RequestLog(std::string path);
    ~RequestLog();

    const std::string &path() const { return m_path; }
    void Write(const Json &entry);

private:
    std::string m_path;
    std::mutex m_mutex;
    std::FILE *m_file = nullptr;
};
