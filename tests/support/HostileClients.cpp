/*
 * Drives misbehaving loopback clients against a server under test. HoldSilent and HoldDripping
 * open connections under m_mutex and start one background thread on the first call of either. Run
 * then wakes every 50 ms, reopens any held connection the server closed, and once a second sends
 * one more header line on each dripping one. Stop joins that thread before closing the sockets, so
 * no pass is running while they close. SendBody and TreeResidentBytes are static one-shot helpers:
 * a single large upload, and a memory total for a process tree read from /proc.
 */
#include "tests/support/HostileClients.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

int ConnectLoopback(int port)
{
    // SOCK_CLOEXEC keeps the socket out of any program the test later executes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A failed connect closes the descriptor, so callers get only -1 and own nothing.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace
{

// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a write to a closed peer
// into a false return instead of SIGPIPE.
bool SendAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// True when the server has closed the connection (or reset it).
bool ClosedByPeer(int fd)
{
    pollfd state { fd, POLLIN, 0 };
    // Zero timeout makes this a check, never a wait; nothing readable means the connection is
    // still open.
    if (::poll(&state, 1, 0) <= 0)
        return false;
    if (state.revents & (POLLHUP | POLLERR))
        return true;
    char buffer[4096];
    // MSG_DONTWAIT keeps the read from blocking; the bytes read are discarded.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // An answer (a 408 or 400) comes before the close; the close follows.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A request line and one header with no blank line after it, so the head stays open for the header
// lines Run adds.
const char kDripRequestLine[] = "GET /Open/UserLogin/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";

} // namespace

HostileClients::HostileClients(int port)
    : m_port(port)
{
}

HostileClients::~HostileClients() { Stop(); }

// Reopening resets linesSent, so header names start again at X-Drip-0. A refused connect counts in
// m_unopened and leaves fd at -1, so Run tries again on its next pass; a dripping connection that
// cannot take its request line is closed without being counted.
void HostileClients::Open(Held &held)
{
    held.fd = ConnectLoopback(m_port);
    held.linesSent = 0;
    if (held.fd < 0) {
        ++m_unopened;
        return;
    }
    if (held.dripping && !SendAll(held.fd, kDripRequestLine, qint64(sizeof kDripRequestLine - 1))) {
        ::close(held.fd);
        held.fd = -1;
    }
}

// Sockets are opened while the lock is held, so Run never sees a half-added entry; exchange starts
// the thread only once for both Hold methods.
void HostileClients::HoldSilent(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < count; ++i) {
        Held held;
        Open(held);
        m_held.push_back(held);
    }
    if (!m_running.exchange(true))
        m_thread = std::thread([this] { Run(); });
}

// Like HoldSilent, but each connection first sends the request line and then gets one header line
// per second.
void HostileClients::HoldDripping(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < count; ++i) {
        Held held;
        held.dripping = true;
        Open(held);
        m_held.push_back(held);
    }
    if (!m_running.exchange(true))
        m_thread = std::thread([this] { Run(); });
}

void HostileClients::Run()
{
    // nextLine moves by whole seconds, so after a stall of several seconds the drip fires on
    // consecutive passes until it has caught up.
    auto nextLine = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (m_running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool drip = std::chrono::steady_clock::now() >= nextLine;
        if (drip)
            nextLine += std::chrono::seconds(1);
        // The lock is taken after the sleep, so Hold and Stop calls get in between passes.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Held &held : m_held) {
            // Each pass checks every held connection; one closed by the server is counted and
            // reopened in the same pass, which keeps the load constant.
            if (held.fd >= 0 && ClosedByPeer(held.fd)) {
                ::close(held.fd);
                held.fd = -1;
                ++m_closedByServer;
            }
            if (held.fd < 0) {
                // This also retries connections that failed to open before, and each new failure
                // adds to m_unopened again.
                Open(held);
                continue;
            }
            if (drip && held.dripping) {
                // Header names are numbered, X-Drip-0, X-Drip-1 and so on, so no line repeats.
                const QByteArray line = "X-Drip-" + QByteArray::number(held.linesSent++) + ": 1\r\n";
                // A failed send is taken as a close by the server; the connection is reopened on
                // the next pass.
                if (!SendAll(held.fd, line.constData(), line.size())) {
                    ::close(held.fd);
                    held.fd = -1;
                    ++m_closedByServer;
                }
            }
        }
    }
}

// Only the call that flips m_running joins the thread; later calls, including the destructor's,
// just close what remains and empty the list.
void HostileClients::Stop()
{
    if (m_running.exchange(false) && m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Held &held : m_held) {
        if (held.fd >= 0)
            ::close(held.fd);
    }
    m_held.clear();
}

// Writes the head, then the body in 64 KiB pieces until `bytes` are out or `limitMs` has passed,
// stopping early once the server has something to read; the same clock then bounds the wait for
// the answer's first line.
HostileClients::BodyResult HostileClients::SendBody(
    int port, const QByteArray &target, qint64 bytes, bool chunked, int limitMs)
{
    BodyResult result;
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return result;
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      "Content-Type: application/octet-stream\r\n";
    // Without chunks, Content-Length announces the full `bytes` even when sending stops early.
    head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n") : "Content-Length: " + QByteArray::number(bytes) + "\r\n";
    head += "\r\n";
    QElapsedTimer clock;
    clock.start();
    if (SendAll(fd, head.constData(), head.size())) {
        const QByteArray chunk(1 << 16, 'x');
        const QByteArray chunkHead = QByteArray::number(chunk.size(), 16) + "\r\n";
        while (result.sent < bytes && clock.elapsed() < limitMs) {
            // Stop sending once the server has answered or hung up: what it
            // does with the rest is the point of the case.
            pollfd state { fd, POLLIN, 0 };
            if (::poll(&state, 1, 0) > 0)
                break;
            // The last piece may be shorter: bytes = 100000 sends 65536, then 34464.
            const qint64 size = qMin<qint64>(chunk.size(), bytes - result.sent);
            bool ok = true;
            if (chunked)
                ok = SendAll(fd, chunkHead.constData(), chunkHead.size()) && SendAll(fd, chunk.constData(), size)
                     && SendAll(fd, "\r\n", 2);
            else
                ok = SendAll(fd, chunk.constData(), size);
            // A failed write means the server stopped reading or closed the connection.
            if (!ok) {
                result.closed = true;
                break;
            }
            // sent counts only pieces written in full.
            result.sent += size;
        }
        // The closing zero chunk goes out only when the whole body was sent, so a cut-short upload
        // is left unfinished.
        if (chunked && result.sent >= bytes)
            SendAll(fd, "0\r\n\r\n", 5);
    } else {
        result.closed = true;
    }
    QByteArray answer;
    char buffer[4096];
    // Reads until the status line is complete or time runs out; 200 ms polls let the elapsed check
    // run even while nothing arrives.
    while (clock.elapsed() < limitMs && !answer.contains("\r\n")) {
        pollfd state { fd, POLLIN, 0 };
        if (::poll(&state, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            result.closed = true;
            break;
        }
        answer.append(buffer, int(n));
    }
    ::close(fd);
    // The code sits at a fixed offset: "HTTP/1.1 404 Not Found" gives mid(9, 3) = "404"; no answer
    // leaves status 0.
    if (answer.startsWith("HTTP/1."))
        result.status = answer.mid(9, 3).toInt();
    return result;
}

// Reads every process's parent from /proc, gathers pid and all its descendants, then sums their
// VmRSS values, given in kB, as bytes.
qint64 HostileClients::TreeResidentBytes(qint64 pid)
{
    // Parents of every process, from /proc/<pid>/stat (the field after the
    // name in parentheses, which may itself hold blanks).
    QMap<qint64, qint64> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        // Skipping ") " leaves text such as "S 1234 ...": index 0 is the state, index 1 the parent
        // id.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(id, fields.at(1).toLongLong());
    }
    QList<qint64> tree { pid };
    // tree grows while it is walked, so each child found is searched in turn: pid 100 with child
    // 101 and grandchild 102 gives [100, 101, 102].
    for (int i = 0; i < tree.size(); ++i) {
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
            if (it.value() == tree.at(i))
                tree.append(it.key());
        }
    }
    qint64 total = 0;
    for (qint64 id : tree) {
        QFile status(QStringLiteral("/proc/%1/status").arg(id));
        // A process that ended between the two scans is skipped.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                total += line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return total;
}
