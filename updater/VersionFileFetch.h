#pragma once

#include <cstddef>
#include <string>

// A version file is a few lines: anything larger fails the check.
constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;

// Fetches the update server's version file into the target file on a second
// thread; the caller waits at most a little over the 120 s connect limit, then
// cuts the transfer and waits for the thread. The file is written only when
// the whole body (at most kMaxVersionFileBytes) arrived with a status below
// 400.
bool FetchVersionFile(const std::string &address, const std::string &targetPath);
