#pragma once

#include "server/FaultInjector.h"
#include "server/MediaFactory.h"
#include "server/NginxChild.h"
#include "server/OpenApi.h"
#include "server/RequestGuard.h"
#include "server/RequestLog.h"
#include "server/SchoolDatabase.h"
#include "server/ServerOptions.h"
#include "server/TrackerChild.h"
#include "server/WebPages.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>

// The demo school: prepares the content folder (database, demo school, update
// folder), runs nginx for the files and opentracker for the classroom swarms,
// and serves the programming interface, the pages and the control address
// with cpp-httplib on a loopback port of its own, behind the same nginx,
// which holds the school's address.
class SchoolServer
{
public:
    explicit SchoolServer(ServerOptions options);
    ~SchoolServer();

    // Content folder, database, demo school, the interface's own port, nginx on
    // the school's address (a free one for port 0) and the files, pictures.
    bool Prepare(std::string &error);
    // Prints the addresses and the demo students; the first line names the port.
    void PrintBanner();
    // Serves until Stop(); starts the background video generation first.
    bool Run();
    // Safe from any thread.
    void Stop();
    // Stops the file server and the background work.
    void Shutdown();

    const ServerOptions &options() const { return m_options; }
    const std::string &contentDir() const { return m_content; }
    std::string updateFolder() const { return m_content + "/update"; }
    // The school's address, where nginx takes the students' connections.
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    // The interface's own address, for nginx only.
    std::string apiBaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_apiPort) + "/"; }
    std::string filesBaseUrl() const { return m_nginx ? m_nginx->BaseUrl() : std::string(); }
    // Empty when the school runs no tracker.
    std::string announceUrl() const { return m_tracker ? m_tracker->AnnounceUrl() : std::string(); }

private:
    void InstallRoutes();
    void PrepareUpdateFolder();
    void HandleOpen(const httplib::Request &request, httplib::Response &response);
    void HandlePage(const httplib::Request &request, httplib::Response &response);
    void HandleCut(const httplib::Request &request, httplib::Response &response);
    void HandleControl(const httplib::Request &request, httplib::Response &response);
    // Applies a fault's delay; true when the fault already answered (or closed).
    bool ApplyFault(const FaultInjector::Fault &fault, const httplib::Request &request,
        httplib::Response &response, bool page, Json &logEntry);
    void ApplyConnectionLimits();
    bool BindApi(std::string &error);
    bool StartTracker(std::string &error);
    NginxChild::Limits LimitsFromOptions() const;
    Json LogEntry(const httplib::Request &request, const std::string &area, const std::string &action);
    static Json ParametersJson(const ParameterList &parameters);

    ServerOptions m_options;
    std::string m_content;
    int m_port = 0;
    int m_apiPort = 0;
    SchoolDatabase m_database;
    std::unique_ptr<NginxChild> m_nginx;
    std::unique_ptr<TrackerChild> m_tracker;
    std::unique_ptr<MediaFactory> m_media;
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<RequestGuard> m_guard;
    std::unique_ptr<OpenApi> m_api;
    std::unique_ptr<WebPages> m_pages;
    FaultInjector m_faults;
    std::mutex m_limitsMutex;
    NginxChild::Limits m_limits;
    httplib::Server m_http;
    int m_listenSocket = -1;
};
