#include "server/NginxChild.h"

#include "server/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{

int BindLoopback(int port)
{
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return -1;
    // As nginx binds: a port whose old connections linger in TIME_WAIT is free.
    const int reuse = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

bool PortIsFree(int port)
{
    const int sock = BindLoopback(port);
    if (sock < 0)
        return false;
    close(sock);
    return true;
}

int FreePort()
{
    const int sock = BindLoopback(0);
    if (sock < 0)
        return 0;
    sockaddr_in address {};
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length);
    close(sock);
    return ntohs(address.sin_port);
}

bool Answers(int port)
{
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(sock);
    return ok;
}

// nginx reads these paths inside double quotes; characters it would interpret
// there are refused rather than escaped.
bool SafeForConfig(const std::string &path)
{
    for (char c : path) {
        if (c == '"' || c == '\\' || c == '$' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

std::string Quoted(const std::string &path) { return "\"" + path + "\""; }

bool ReadsPid(const std::string &path, pid_t pid)
{
    std::ifstream in(path);
    long value = 0;
    return static_cast<bool>(in >> value) && value == static_cast<long>(pid);
}

std::string LastLines(const std::string &path, size_t count)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
        if (lines.size() > count)
            lines.erase(lines.begin());
    }
    std::string out;
    for (const auto &l : lines)
        out += l + "\n";
    return out;
}

} // namespace

NginxChild::NginxChild(std::string contentDir)
    : m_content(std::move(contentDir))
    , m_folder(m_content + "/nginx")
{
}

NginxChild::~NginxChild() { Stop(); }

bool NginxChild::Start(int preferredPort, const Limits &limits, std::string &error)
{
    m_limits = limits;
    m_nginx = ChildProcess::FindProgram("nginx");
    if (m_nginx.empty()) {
        error = "nginx is not installed (it serves the videos, seed files and pictures)";
        return false;
    }
    if (!SafeForConfig(m_content)) {
        error = "the content folder's path must not contain '\"', '\\\\', '$' or control characters";
        return false;
    }
    for (const std::string &folder : { m_folder, m_folder + "/temp", m_content + "/update" })
        mkdir(folder.c_str(), 0755);
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = 0;
        if (attempt == 0 && preferredPort > 0 && PortIsFree(preferredPort))
            port = preferredPort;
        else
            port = FreePort();
        if (port == 0) {
            error = "no free loopback port for nginx";
            return false;
        }
        if (TryPort(port, error))
            return true;
    }
    return false;
}

bool NginxChild::TryPort(int port, std::string &error)
{
    m_port = port;
    if (!WriteConfig(error))
        return false;
    // nginx writes its pid file only after it has bound its port; a stale one
    // must not make a failed start look like success.
    unlink(PidPath().c_str());
    const std::vector<std::string> arguments
        = { m_nginx, "-p", m_folder + "/", "-c", m_folder + "/nginx.conf", "-e", ErrorLogPath() };
    m_pid = ChildProcess::Spawn(arguments, m_folder, m_folder + "/output.log", true);
    if (m_pid < 0) {
        error = "cannot start nginx";
        return false;
    }
    if (WaitUntilAnswering(10000))
        return true;
    error = "nginx did not start on port " + std::to_string(port) + ":\n" + LastLines(ErrorLogPath(), 5)
        + LastLines(m_folder + "/output.log", 5);
    Stop();
    return false;
}

bool NginxChild::PidFileNames(pid_t pid) const { return ReadsPid(PidPath(), pid); }

bool NginxChild::WaitUntilAnswering(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!ChildProcess::IsRunning(m_pid)) {
            m_pid = -1;
            return false;
        }
        // The port alone could be another program's that took it first.
        if (PidFileNames(m_pid) && Answers(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool NginxChild::WriteConfig(std::string &error)
{
    std::ostringstream conf;
    conf << "# Generated by the demo school server at every start; edits are lost.\n"
         << "daemon off;\nmaster_process on;\nworker_processes 1;\n";
    // Workers of a root master would otherwise switch to a user that may not
    // read a private content folder.
    if (geteuid() == 0)
        conf << "user root;\n";
    conf << "pid " << Quoted(PidPath()) << ";\n"
         << "error_log " << Quoted(ErrorLogPath()) << " warn;\n"
         << "events { worker_connections 512; }\n"
         << "http {\n"
         << "  types { video/mp4 mp4; image/jpeg jpg; application/x-bittorrent torrent; text/plain ini txt;\n"
         << "          text/html html; application/octet-stream bin exe; }\n"
         << "  default_type application/octet-stream;\n"
         << "  access_log " << Quoted(AccessLogPath()) << ";\n";
    for (const char *kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        conf << "  " << kind << "_temp_path " << Quoted(m_folder + "/temp/" + kind) << ";\n";
    // Web seeds ask for one range at a time; a request with many pieces gets
    // the whole file instead of a multipart reply many times its size.
    conf << "  sendfile on;\n  keepalive_timeout 65;\n  keepalive_requests 100000;\n  max_ranges 16;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << m_port << ";\n"
         << "    server_name localhost;\n"
         << "    root " << Quoted(m_content + "/www") << ";\n"
         << "    location /video/ {\n";
    if (m_limits.videoRateBytesPerSecond > 0)
        conf << "      limit_rate " << m_limits.videoRateBytesPerSecond << ";\n";
    conf << "    }\n";
    for (const auto &cut : m_limits.cutVideos) {
        conf << "    location = /video/" << cut.first << ".mp4 {\n"
             << "      proxy_pass " << m_limits.cutBase << "cut/" << cut.first << ".mp4;\n"
             << "      proxy_buffering off;\n";
        if (m_limits.videoRateBytesPerSecond > 0)
            conf << "      limit_rate " << m_limits.videoRateBytesPerSecond << ";\n";
        conf << "    }\n";
    }
    conf << "    location /seed/ { }\n"
         << "    location /picture/ { }\n"
         << "    location /update/ { alias " << Quoted(m_content + "/update/") << "; }\n"
         << "    location / { return 404; }\n"
         << "  }\n}\n";
    const std::string path = m_folder + "/nginx.conf";
    std::ofstream out(path, std::ios::trunc);
    out << conf.str();
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool NginxChild::ApplyLimits(const Limits &limits, std::string &error)
{
    for (const auto &cut : limits.cutVideos) {
        for (char c : cut.first) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                error = "bad video identifier";
                return false;
            }
        }
    }
    if (limits == m_limits)
        return true;
    m_limits = limits;
    if (!WriteConfig(error))
        return false;
    if (m_pid < 0 || kill(m_pid, SIGHUP) != 0) {
        error = "nginx is not running";
        return false;
    }
    // The master starts new workers with the new configuration and lets the
    // old ones finish; give it a moment so the next request sees the change.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return true;
}

void NginxChild::Stop()
{
    if (m_pid <= 0)
        return;
    // Fast shutdown: a graceful one would wait for open downloads.
    kill(m_pid, SIGTERM);
    if (!ChildProcess::WaitFor(m_pid, 5000)) {
        kill(-m_pid, SIGKILL);
        kill(m_pid, SIGKILL);
        ChildProcess::WaitFor(m_pid, 2000);
    }
    m_pid = -1;
}
