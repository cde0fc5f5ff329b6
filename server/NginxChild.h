#pragma once

#include <sys/types.h>

#include <map>
#include <string>

// The file server: an nginx started as this program's child with a generated
// configuration on a free loopback port, serving <content>/www (videos, seed
// files, pictures) and <content>/update/ at "/update/". It answers HTTP/1.1
// pipelined Range requests, which web seeds rely on. Its pid file, logs and
// temporary folders live in <content>/nginx.
//
// It also fronts the school's own address: connections there are read by
// nginx, which passes only whole requests of bounded size on to the
// programming interface's server on a loopback port of its own. A silent,
// dribbling or oversized client therefore costs nginx a little memory and
// never holds one of that server's workers.
class NginxChild
{
public:
    struct Front {
        int port = 0; // the school's address; 0: a free port
        int apiPort = 0; // where the programming interface listens
    };

    struct Limits {
        long long videoRateBytesPerSecond = 0; // 0: unlimited
        // The school's uplink: all video downloads together (0: unlimited),
        // at most `uplinkConnections` at a time, each its share of the rate.
        long long uplinkBytesPerSecond = 0;
        int uplinkConnections = 1;
        // Videos cut off after a number of bytes: served through `cutBase`
        // (the demo server's own address), which stops after that many bytes.
        std::map<std::string, long long> cutVideos;
        std::string cutBase;

        bool operator==(const Limits &other) const
        {
            return videoRateBytesPerSecond == other.videoRateBytesPerSecond && cutVideos == other.cutVideos
                && cutBase == other.cutBase && uplinkBytesPerSecond == other.uplinkBytesPerSecond
                && uplinkConnections == other.uplinkConnections;
        }
    };

    explicit NginxChild(std::string contentDir);
    ~NginxChild();

    // Tries `preferredPort` first (the one used last time, so seed files stay
    // valid), then free ports.
    bool Start(int preferredPort, const Front &front, const Limits &limits, std::string &error);
    bool ApplyLimits(const Limits &limits, std::string &error);
    void Stop();

    int Port() const { return m_port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int FrontPort() const { return m_frontPort; }
    std::string ErrorLogPath() const { return m_folder + "/error.log"; }
    std::string AccessLogPath() const { return m_folder + "/access.log"; }
    std::string PidPath() const { return m_folder + "/nginx.pid"; }

    // The rate of one video download: the tighter of the per-download limit
    // and the download's share of the uplink; 0 when neither applies.
    static long long RatePerDownload(const Limits &limits);

private:
    bool WriteConfig(std::string &error);
    std::string FrontServer() const;
    bool TryPort(int port, std::string &error);
    bool WaitUntilAnswering(int milliseconds);
    bool PidFileNames(pid_t pid) const;

    std::string m_content;
    std::string m_folder;
    std::string m_nginx;
    Limits m_limits;
    Front m_front;
    int m_port = 0;
    int m_frontPort = 0;
    pid_t m_pid = -1;
};
