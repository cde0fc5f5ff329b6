/*
 * Serves canned HTTP replies on a loopback port from one background thread, one connection at a
 * time. Start binds to port 0 so the system picks a free port; Serve then polls the listener and
 * hands each accepted connection to Answer. Answer reads the head, records the request, looks up
 * the reply by exact path and writes it with whatever faults the Reply asks for. Replies and
 * recorded requests are shared with the test thread under m_mutex, and m_stopping ends the loop
 * and any delay, silence or stream in progress.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string Lower(std::string text)
{
    // Casts to unsigned char first, since tolower on a negative char is undefined.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Loops over partial sends; MSG_NOSIGNAL makes a client that hung up a false return rather than
// SIGPIPE.
bool SendAll(int connection, const std::string &data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// True once the peer has closed its side (or the connection broke).
bool PeerGone(int connection, int waitMs)
{
    pollfd readable {connection, POLLIN, 0};
    // A timeout means the peer is still there.
    if (::poll(&readable, 1, waitMs) <= 0)
        return false;
    char discarded[512];
    // Any bytes read are thrown away; 0 (closed) or an error ends the wait, while data keeps it
    // going.
    return ::recv(connection, discarded, sizeof discarded, MSG_DONTWAIT) <= 0;
}

// Reason phrase for the status line; any status not listed gets the word "Status".
const char *ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer()
{
    Stop();
}

bool LoopbackHttpServer::Start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system assign a free port, read back below through getsockname.
    address.sin_port = 0;
    // On failure the listener stays open until Stop or the destructor closes it.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0)
        return false;
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The thread starts only after m_port is known, so Port and Base are valid once Start returns
    // true.
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void LoopbackHttpServer::Stop()
{
    // Serve's 50 ms poll and the waits in Answer check this flag, which lets the join return;
    // reading a request head can still take up to 5 s.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    // Closed after the join, so the thread never polls a closed descriptor.
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

std::string LoopbackHttpServer::Base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void LoopbackHttpServer::SetReply(const std::string &path, const Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier reply for the path; paths match exactly, query string included.
    m_replies[path] = reply;
}

// A plain 200 with Content-Length and no faults.
void LoopbackHttpServer::SetFile(const std::string &path, const std::string &body)
{
    Reply reply;
    reply.body = body;
    SetReply(path, reply);
}

void LoopbackHttpServer::Remove(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.erase(path);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy taken under the lock, so the test can read it while the server keeps recording.
    return m_requests;
}

void LoopbackHttpServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

int LoopbackHttpServer::RequestCount(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const Request &request : m_requests)
        count += request.path == path ? 1 : 0;
    return count;
}

// While one connection is answered, others wait in the listen backlog of 16.
void LoopbackHttpServer::Serve()
{
    while (!m_stopping) {
        pollfd waiting {m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        Answer(connection);
        ::close(connection);
    }
}

void LoopbackHttpServer::Answer(int connection)
{
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head; a request body is never read. Five seconds
    // without data, or a closed peer, drops the connection unrecorded.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd readable {connection, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0)
            return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
    std::string line;
    // The first line gives the method and the target; the target, query included, becomes the
    // path.
    std::getline(lines, line);
    {
        std::istringstream first(line);
        std::string method;
        first >> method >> request.path;
    }
    while (std::getline(lines, line)) {
        // getline leaves the '\r' of each CRLF, so it is trimmed before splitting.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string::size_type colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        // Only leading blanks are removed; a repeated header name keeps its last value.
        value.erase(0, value.find_first_not_of(' '));
        request.headers[Lower(line.substr(0, colon))] = value;
    }
    Reply reply;
    bool found = false;
    {
        // The request is recorded before any delay or silence, so a test can see it arrive while
        // the reply is held back.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        const auto it = m_replies.find(request.path);
        if (it != m_replies.end()) {
            reply = it->second;
            found = true;
        }
    }
    // An unknown path gets a 404 with a short body and no other fault.
    if (!found) {
        reply.status = 404;
        reply.body = "not here";
    }
    if (reply.delayMs > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
        // Sleeping in 10 ms steps lets Stop cut a long delay short.
        while (!m_stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reply.silent) {
        // Nothing is sent, not even a status line, until the client closes or the server stops.
        while (!m_stopping && !PeerGone(connection, 50)) {
        }
        return;
    }

    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonOf(reply.status) + "\r\n";
    answer += "Connection: close\r\n";
    for (const std::string &header : reply.headers)
        answer += header + "\r\n";
    // Chunked wins over Content-Length; with neither, the body ends when the connection closes.
    if (reply.chunked)
        answer += "Transfer-Encoding: chunked\r\n";
    else if (reply.contentLength)
        answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    answer += "\r\n";
    SendAll(connection, answer);

    // A 5000-byte body with dropAfter 1200 sends 1200 bytes, while Content-Length above still
    // announces 5000.
    const std::string body = reply.dropAfter == std::string::npos ? reply.body : reply.body.substr(0, reply.dropAfter);
    if (reply.chunked) {
        // 1000-byte chunks with hex sizes: 1200 bytes go out as "3e8" then "c8".
        for (std::size_t offset = 0; offset < body.size(); offset += 1000) {
            const std::string piece = body.substr(offset, 1000);
            std::ostringstream size;
            size << std::hex << piece.size();
            SendAll(connection, size.str() + "\r\n" + piece + "\r\n");
        }
        // A dropped chunked body gets no closing zero chunk, so the client sees it end in the
        // middle.
        if (reply.dropAfter == std::string::npos)
            SendAll(connection, "0\r\n\r\n");
    } else {
        SendAll(connection, body);
    }
    // Filler follows the body; with npos, left never counts down, so it runs until a send fails or
    // Stop.
    if (reply.streamBytes > 0) {
        const std::string filler(64 * 1024, 'x');
        std::size_t left = reply.streamBytes;
        while (!m_stopping && left > 0) {
            const std::size_t piece = std::min(left, filler.size());
            if (!SendAll(connection, filler.substr(0, piece)))
                break;
            if (reply.streamBytes != std::string::npos)
                left -= piece;
        }
    }
    ::shutdown(connection, SHUT_WR);
}
