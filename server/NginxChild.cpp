#include "server/NginxChild.h"

#include "server/ChildProcess.h"
#include "server/LoopbackPort.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{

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

// Seconds a client turned away by the uplink waits before asking again.
constexpr int kUplinkRetrySeconds = 2;

// What one client may cost. A whole request head must arrive within the
// header time (nginx does not restart it per byte, so a head sent a line at
// a time is cut off as well); a body may pause at most the body time between
// two reads. Nothing the school offers takes a body: 1 MiB is generous, and a
// larger one gets 413 before it is read. Requests in progress per client
// address are capped, idle connections cost nginx a few hundred bytes each.
constexpr int kHeaderSeconds = 10;
constexpr int kBodySeconds = 10;
constexpr int kSendSeconds = 60;
constexpr const char *kMaxBody = "1m";
constexpr int kRequestsPerAddress = 512;
constexpr int kWorkerConnections = 8192;
// A slow fault or a large update file may keep the interface busy that long.
constexpr int kUpstreamSeconds = 120;

std::string VideoLimits(const NginxChild::Limits &limits)
{
    std::string text;
    if (limits.uplinkBytesPerSecond > 0)
        text += "      limit_conn uplink " + std::to_string(std::max(1, limits.uplinkConnections)) + ";\n"
            + "      error_page 503 = @uplinkbusy;\n";
    const long long rate = NginxChild::RatePerDownload(limits);
    if (rate > 0)
        text += "      limit_rate " + std::to_string(rate) + ";\n";
    return text;
}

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

bool NginxChild::Start(int preferredPort, const Front &front, const Limits &limits, std::string &error)
{
    m_limits = limits;
    m_front = front;
    if (m_front.port > 0 && !LoopbackPort::IsFree(m_front.port)) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(m_front.port) + " (in use?)";
        return false;
    }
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
    return LoopbackPort::StartOnFreePort(
        preferredPort, "nginx", [&](int port) { return TryPort(port, error); }, error);
}

bool NginxChild::TryPort(int port, std::string &error)
{
    m_port = port;
    m_frontPort = m_front.port;
    // A free port for the school's address, chosen again at every try, and
    // never the one the files take.
    while (m_frontPort <= 0 || m_frontPort == m_port) {
        m_frontPort = LoopbackPort::Free();
        if (m_frontPort == 0) {
            error = "no free loopback port for the school's address";
            return false;
        }
    }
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
    error = "nginx did not start on ports " + std::to_string(port) + " and " + std::to_string(m_frontPort) + ":\n" + LastLines(ErrorLogPath(), 5)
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
        if (PidFileNames(m_pid) && LoopbackPort::Answers(m_port) && LoopbackPort::Answers(m_frontPort))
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
         << "worker_rlimit_nofile " << 2 * kWorkerConnections + 64 << ";\n"
         << "events { worker_connections " << kWorkerConnections << "; }\n"
         << "http {\n"
         << "  types { video/mp4 mp4; image/jpeg jpg; application/x-bittorrent torrent; text/plain ini txt;\n"
         << "          text/html html; application/octet-stream bin exe; }\n"
         << "  default_type application/octet-stream;\n"
         << "  access_log " << Quoted(AccessLogPath()) << ";\n";
    // One shared count of the video downloads in progress: the uplink.
    if (m_limits.uplinkBytesPerSecond > 0)
        conf << "  limit_conn_zone $server_name zone=uplink:1m;\n  limit_conn_status 503;\n";
    for (const char *kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        conf << "  " << kind << "_temp_path " << Quoted(m_folder + "/temp/" + kind) << ";\n";
    conf << "  client_header_timeout " << kHeaderSeconds << "s;\n  client_body_timeout " << kBodySeconds
         << "s;\n  send_timeout " << kSendSeconds << "s;\n  client_max_body_size " << kMaxBody << ";\n"
         << "  large_client_header_buffers 4 16k;\n"
         << "  limit_conn_zone $binary_remote_addr zone=address:4m;\n"
         << "  limit_conn address " << kRequestsPerAddress << ";\n";
    // Web seeds ask for one range at a time; a request with many pieces gets
    // the whole file instead of a multipart reply many times its size.
    conf << "  sendfile on;\n  keepalive_timeout 65;\n  keepalive_requests 100000;\n  max_ranges 16;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << m_port << ";\n"
         << "    server_name localhost;\n"
         << "    root " << Quoted(m_content + "/www") << ";\n"
         << "    location /video/ {\n"
         << VideoLimits(m_limits) << "    }\n";
    for (const auto &cut : m_limits.cutVideos) {
        conf << "    location = /video/" << cut.first << ".mp4 {\n"
             << "      proxy_pass " << m_limits.cutBase << "cut/" << cut.first << ".mp4;\n"
             << "      proxy_buffering off;\n"
             << VideoLimits(m_limits) << "    }\n";
    }
    // A download turned away by the uplink is told when to come back.
    if (m_limits.uplinkBytesPerSecond > 0)
        conf << "    location @uplinkbusy {\n"
             << "      add_header Retry-After " << kUplinkRetrySeconds << " always;\n"
             << "      return 503;\n"
             << "    }\n";
    conf << "    location /seed/ { }\n"
         << "    location /picture/ { }\n"
         << "    location /update/ { alias " << Quoted(m_content + "/update/") << "; }\n"
         << "    location / { return 404; }\n"
         << "  }\n"
         << FrontServer() << "}\n";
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

std::string NginxChild::FrontServer() const
{
    std::ostringstream conf;
    conf << "  server {\n"
         << "    listen 127.0.0.1:" << m_frontPort << " backlog=1024;\n"
         << "    server_name school;\n"
         << "    keepalive_timeout 15;\n"
         << "    location / {\n"
         << "      proxy_pass http://127.0.0.1:" << m_front.apiPort << ";\n"
         << "      proxy_set_header Host $http_host;\n"
         << "      proxy_set_header X-Real-IP $remote_addr;\n"
         << "      proxy_read_timeout " << kUpstreamSeconds << "s;\n"
         << "      proxy_send_timeout " << kUpstreamSeconds << "s;\n"
         << "    }\n"
         // The interface's server asks for this (X-Accel-Redirect) when a test
         // wants the student's connection dropped without a byte of a reply.
         << "    location @closed { return 444; }\n"
         << "  }\n";
    return conf.str();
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

long long NginxChild::RatePerDownload(const Limits &limits)
{
    long long rate = limits.videoRateBytesPerSecond;
    if (limits.uplinkBytesPerSecond > 0) {
        const long long share
            = std::max(1LL, limits.uplinkBytesPerSecond / std::max(1, limits.uplinkConnections));
        if (rate <= 0 || share < rate)
            rate = share;
    }
    return rate;
}

void NginxChild::Stop()
{
    if (m_pid <= 0)
        return;
    // Fast shutdown: a graceful one would wait for open downloads.
    ChildProcess::Stop(m_pid);
    m_pid = -1;
}
