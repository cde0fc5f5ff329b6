/*
 * Appends each entry as one JSON line to a file opened for appending. The mutex keeps lines whole
 * across threads, and if the file failed to open, Write does nothing.
 */
#include "server/RequestLog.h"

RequestLog::RequestLog(std::string path)
    : m_path(std::move(path))
{
    m_file = std::fopen(m_path.c_str(), "a");
    if (!m_file)
        std::fprintf(stderr, "Cannot open the request log %s\n", m_path.c_str());
}

RequestLog::~RequestLog()
{
    if (m_file)
        std::fclose(m_file);
}

void RequestLog::Write(const Json &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        return;
    const std::string line = JsonText::Dump(entry) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}
