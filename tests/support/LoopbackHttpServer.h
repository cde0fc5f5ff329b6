#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP server on a free loopback port for the updater's tests. It
// answers each path with a prepared reply written byte for byte, so tests can
// send what real servers send and what broken ones do: no content length,
// chunked bodies, a connection dropped in the middle.
class LoopbackHttpServer
{
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::string> headers; // extra "Name: value" lines
        bool contentLength = true;        // false: body ends when the connection closes
        bool chunked = false;
        std::size_t dropAfter = std::string::npos; // close after this many body bytes
        int delayMs = 0;                            // before answering
        // A body made while sending, never held: this many bytes of filler
        // after `body` (npos: endless, until the client hangs up).
        std::size_t streamBytes = 0;
        bool silent = false; // read the request, then say nothing until the client hangs up
    };
    struct Request {
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    bool Start();
    void Stop();
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>/"
    std::string Base() const;

    void SetReply(const std::string &path, const Reply &reply);
    void SetFile(const std::string &path, const std::string &body);
    void Remove(const std::string &path);
    std::vector<Request> Requests() const;
    void ClearRequests();
    int RequestCount(const std::string &path) const;

private:
    void Serve();
    void Answer(int connection);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<Request> m_requests;
};
