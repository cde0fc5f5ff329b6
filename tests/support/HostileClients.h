#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Clients of a server on 127.0.0.1 that misbehave the way an attacker or a
// broken program does: connections that never send a byte, connections that
// send a request line and then one header line a second without ever ending
// the head, and requests with very large bodies. The held connections are
// kept up by a thread of their own: one the server closes is opened again at
// once, so the load stays for as long as the test wants it.
//
//     HostileClients hostile(port);
//     hostile.HoldSilent(200);
//     hostile.HoldDripping(80);
//     ... log in, measure ...
//     hostile.Stop();
// A blocking TCP connection to 127.0.0.1:port, -1 when refused.
int ConnectLoopback(int port);

class HostileClients
{
public:
    explicit HostileClients(int port);
    ~HostileClients();
    HostileClients(const HostileClients &) = delete;
    HostileClients &operator=(const HostileClients &) = delete;

    void HoldSilent(int count);
    void HoldDripping(int count);
    // Closes every held connection and ends the thread.
    void Stop();
    // Held connections the server has closed so far (each was opened again).
    int ClosedByServer() const { return m_closedByServer; }
    // Connections that could not be opened at all.
    int Unopened() const { return m_unopened; }

    struct BodyResult {
        int status = 0; // the answer's HTTP status; 0 when none came
        bool closed = false; // the server closed the connection before the body was sent
        qint64 sent = 0; // body bytes the server took
    };
    // One request to `target` (path and query) with `bytes` of body, its
    // length declared or sent in chunks; the answer is read for `limitMs`.
    static BodyResult SendBody(int port, const QByteArray &target, qint64 bytes, bool chunked, int limitMs = 60000);

    // Resident memory of a process and every process below it, in bytes.
    static qint64 TreeResidentBytes(qint64 pid);

private:
    struct Held {
        int fd = -1;
        bool dripping = false;
        int linesSent = 0;
    };

    void Open(Held &held);
    void Run();

    const int m_port;
    std::mutex m_mutex;
    std::vector<Held> m_held;
    std::atomic<bool> m_running { false };
    std::atomic<int> m_closedByServer { 0 };
    std::atomic<int> m_unopened { 0 };
    std::thread m_thread;
};
