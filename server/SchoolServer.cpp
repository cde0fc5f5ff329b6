/*
 * Runs the demo school. Prepare builds everything in a fixed order: fault rules, content folder,
 * database and demo data, the loopback interface port, the nginx front, the optional tracker,
 * media, then the request handlers. Run starts the background media work and blocks while serving
 * requests; Stop or the destructor's Shutdown ends it. Each request to the interface or the pages
 * is checked by RequestGuard, may be replaced by an injected fault, and is written once to
 * RequestLog. m_limits is shared between handler threads under m_limitsMutex, and the /control
 * routes change faults and nginx limits while the server runs.
 */
#include "server/SchoolServer.h"

#include "server/DemoSchool.h"
#include "server/TimeText.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{

// nginx hands over whole requests, one connection each: enough workers for a
// class that logs in at once, keep-alive short enough that left-over
// connections give their workers back soon, and a listen queue for a burst.
const size_t kWorkerThreads = 64;
const time_t kKeepAliveSeconds = 5;
const size_t kKeepAliveRequests = 100;
const time_t kReadTimeoutSeconds = 5;
const int kListenBacklog = 1024;
// More pieces than this in one Range header is refused rather than answered
// with a multipart reply many times the file's size.
const size_t kMaxRanges = 16;
// nginx already refuses larger bodies; this holds for a client that reaches
// the interface's port itself.
const size_t kMaxBodyBytes = 1 << 20;

const char kJsonType[] = "application/json; charset=utf-8";
const char kHtmlType[] = "text/html; charset=utf-8";

// Creates each prefix of the path in turn: "a/b/c" tries "a", then "a/b", then "a/b/c", and the
// empty prefix from a leading "/" is skipped. EEXIST is accepted at every step, so the final stat
// confirms that the result is a folder and not a file.
bool MakeFolders(const std::string &path)
{
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        start = slash + 1;
    }
    struct stat info {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FolderIsEmpty(const std::string &path)
{
    DIR *directory = opendir(path.c_str());
    // A folder that cannot be opened counts as empty, so PrepareUpdateFolder still tries to write
    // ver.ini there.
    if (!directory)
        return true;
    bool empty = true;
    while (dirent *entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(directory);
    return empty;
}

} // namespace

SchoolServer::SchoolServer(ServerOptions options)
    : m_options(std::move(options))
{
}

SchoolServer::~SchoolServer() { Shutdown(); }

bool SchoolServer::Prepare(std::string &error)
{
    // Fault rules are parsed first, so a bad rule fails startup before anything is created.
    for (const auto &fault : m_options.faults) {
        FaultInjector::Fault parsed;
        if (!FaultInjector::Parse(fault.second, parsed, error))
            return false;
        m_faults.Set(fault.first, parsed);
    }
    if (!MakeFolders(m_options.contentDir)) {
        error = "cannot create the content folder " + m_options.contentDir;
        return false;
    }
    // realpath gives an absolute path with links resolved, and it needs the folder to exist, which
    // is why MakeFolders runs first.
    char resolved[PATH_MAX];
    if (!realpath(m_options.contentDir.c_str(), resolved)) {
        error = "cannot resolve " + m_options.contentDir;
        return false;
    }
    m_content = resolved;

    if (!m_database.Open(m_content + "/school.db", error))
        return false;
    if (!DemoSchool::Populate(m_database, m_options.bigVideoMiB, error))
        return false;
    PrepareUpdateFolder();

    // The interface port must be bound before nginx starts, because nginx is given m_apiPort as
    // the port to forward to.
    if (!BindApi(error))
        return false;
    m_nginx = std::make_unique<NginxChild>(m_content);
    // The port nginx used last time is read from meta, or 0 when there is none, so the files
    // address can stay the same across restarts.
    const int previousPort = std::atoi(m_database.Meta("filesport").c_str());
    m_limits = LimitsFromOptions();
    // cutBase points nginx at this server, which serves /cut for videos that have a cut limit.
    m_limits.cutBase = apiBaseUrl();
    if (!m_nginx->Start(previousPort, NginxChild::Front { m_options.port, m_apiPort }, m_limits, error))
        return false;
    m_port = m_nginx->FrontPort();
    // The tracker starts before the media factory, whose seed listener allows each new info hash
    // on it.
    if (!StartTracker(error))
        return false;
    MediaFactory::SeedListener seedMade;
    if (m_tracker)
        seedMade = [this](const std::string &infoHash) { m_tracker->Allow({ infoHash }); };
    m_media = std::make_unique<MediaFactory>(m_content, m_nginx->BaseUrl(), announceUrl(), seedMade);
    if (!m_media->Prepare(error))
        return false;
    // The previous files address and announce URL are read before they are overwritten just below,
    // so seeds made for other addresses are dropped first.
    m_media->ForgetSeedsUnlessMadeFor(m_database.Meta("filesbase"), m_database.Meta("seedannounce"));
    m_database.SetMeta("filesport", std::to_string(m_nginx->Port()));
    m_database.SetMeta("filesbase", m_nginx->BaseUrl());
    m_database.SetMeta("seedannounce", announceUrl());

    const std::vector<Video> videos = m_database.Videos();
    if (m_tracker)
        m_tracker->Allow(m_media->ExistingSeedHashes(videos));
    std::map<std::string, std::string> captions;
    std::map<std::string, std::string> classTitles;
    for (const auto &node : m_database.Classes())
        classTitles[node.id] = node.title;
    // Each video's caption is its class title; a video whose class is missing gets an empty
    // caption through operator[].
    for (const auto &video : videos)
        captions[video.id] = classTitles[video.classId];
    m_media->MakeMissingPictures(videos, captions);

    // These objects take m_database and *m_media, so they are made only after both are ready.
    // InstallRoutes comes last because the handlers use them.
    m_log = std::make_unique<RequestLog>(m_content + "/requests.log");
    m_guard = std::make_unique<RequestGuard>(m_database);
    m_api = std::make_unique<OpenApi>(m_database, *m_media);
    m_pages = std::make_unique<WebPages>(m_database, *m_media);

    InstallRoutes();
    return true;
}

bool SchoolServer::StartTracker(std::string &error)
{
    if (!m_options.tracker)
        return true;
    m_tracker = std::make_unique<TrackerChild>(m_content);
    // The stored port is tried again. On failure the tracker is discarded and startup fails.
    if (m_tracker->Start(std::atoi(m_database.Meta("trackerport").c_str()), error)) {
        m_database.SetMeta("trackerport", std::to_string(m_tracker->Port()));
        return true;
    }
    m_tracker.reset();
    return false;
}

NginxChild::Limits SchoolServer::LimitsFromOptions() const
{
    NginxChild::Limits limits;
    limits.videoRateBytesPerSecond = m_options.videoRateBytesPerSecond;
    limits.uplinkBytesPerSecond = m_options.uplinkBytesPerSecond;
    limits.uplinkConnections = m_options.uplinkConnections;
    return limits;
}

void SchoolServer::PrepareUpdateFolder()
{
    const std::string folder = updateFolder();
    MakeFolders(folder);
    // A fresh school has published nothing newer than version 1: clients that
    // ask are told they are up to date.
    if (FolderIsEmpty(folder)) {
        // Only an empty folder gets this file, so anything already published there is never
        // overwritten.
        std::ofstream out(folder + "/ver.ini", std::ios::trunc);
        out << "[update]\nVERSION=1\nupdateFile=\n";
    }
}

void SchoolServer::ApplyConnectionLimits()
{
    // Each request runs on one of kWorkerThreads pool threads.
    m_http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_http.set_keep_alive_timeout(kKeepAliveSeconds);
    m_http.set_keep_alive_max_count(kKeepAliveRequests);
    m_http.set_read_timeout(kReadTimeoutSeconds, 0);
    m_http.set_payload_max_length(kMaxBodyBytes);
    // The library listens with a backlog of 5; keep its options and remember
    // the socket so that the queue can be widened once it listens.
    m_http.set_socket_options([this](int socket) {
        httplib::default_socket_options(socket);
        // The socket is kept so that BindApi can call listen again with kListenBacklog.
        m_listenSocket = socket;
    });
    m_http.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        // A decoded NUL would cut a file name short when it reaches the system.
        if (request.path.find('\0') != std::string::npos) {
            response.status = 400;
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string range = request.get_header_value("Range");
        // Pieces are counted by commas: "bytes=0-1,5-9" has one comma and so two pieces. A missing
        // header counts as one piece, and seventeen or more pieces get 416.
        if (static_cast<size_t>(std::count(range.begin(), range.end(), ',')) + 1 <= kMaxRanges)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 416;
        return httplib::Server::HandlerResponse::Handled;
    });
}

bool SchoolServer::BindApi(std::string &error)
{
    ApplyConnectionLimits();
    // A port of 0 or less means the bind failed.
    m_apiPort = m_http.bind_to_any_port("127.0.0.1");
    if (m_apiPort <= 0) {
        error = "cannot bind a free port on 127.0.0.1";
        return false;
    }
    // A second listen on the socket only widens its queue; if it fails, that is printed and
    // startup goes on.
    if (m_listenSocket < 0 || ::listen(m_listenSocket, kListenBacklog) != 0)
        std::fprintf(stderr, "vantro-demo-server: listen queue left at the library's size\n");
    return true;
}

void SchoolServer::PrintBanner()
{
    // Uses m_log and m_database, so it must follow a successful Prepare.
    std::printf("Demo school server: %s\n", baseUrl().c_str());
    std::printf("File server (nginx): %s\n", filesBaseUrl().c_str());
    std::printf("Programming interface (behind nginx): %s\n", apiBaseUrl().c_str());
    if (m_tracker)
        std::printf("Tracker (opentracker): %s\n", announceUrl().c_str());
    if (m_limits.uplinkBytesPerSecond > 0)
        std::printf("Uplink: %lld bytes/s over %d downloads at a time\n", m_limits.uplinkBytesPerSecond,
            m_limits.uplinkConnections);
    std::printf("Content folder: %s\n", m_content.c_str());
    std::printf("Request log: %s\n", m_log->path().c_str());
    for (const auto &student : m_database.Students())
        std::printf("Student: %s password %s mobile %s name %s\n", student.code.c_str(),
            student.password.c_str(), student.mobile.c_str(), student.name.c_str());
    std::printf("Ready.\n");
    std::fflush(stdout);
}

bool SchoolServer::Run()
{
    // The large benchmark video takes longest: make it first.
    std::vector<Video> videos = m_database.Videos();
    // stable_partition moves benchmark videos (bigMiB > 0) to the front and keeps the id order
    // from Videos within each group.
    std::stable_partition(videos.begin(), videos.end(), [](const Video &video) { return video.bigMiB > 0; });
    m_media->StartBackground(videos);
    // Blocks until Stop is called from another thread.
    return m_http.listen_after_bind();
}

void SchoolServer::Stop() { m_http.stop(); }

// Also run by the destructor; each child is stopped only if Prepare got far enough to make it.
void SchoolServer::Shutdown()
{
    if (m_media)
        m_media->Stop();
    if (m_nginx)
        m_nginx->Stop();
    if (m_tracker)
        m_tracker->Stop();
}

void SchoolServer::InstallRoutes()
{
    // The captured group, read as request.matches[1], is the action. Only letters, digits and
    // underscores match, and a trailing slash is allowed.
    m_http.Get(
        R"(/Open/([A-Za-z0-9_]+)/?)", [this](const httplib::Request &request, httplib::Response &response) {
            HandleOpen(request, response);
        });
    m_http.Get(R"(/html/([A-Za-z0-9_]+/[A-Za-z0-9_]+)/?)",
        [this](
            const httplib::Request &request, httplib::Response &response) { HandlePage(request, response); });
    m_http.Get(R"(/cut/([0-9]+)\.mp4)", [this](const httplib::Request &request, httplib::Response &response) {
        HandleCut(request, response);
    });
    m_http.Get(R"(/control/([a-z]+))", [this](const httplib::Request &request, httplib::Response &response) {
        HandleControl(request, response);
    });
    m_http.Get("/Help.aspx", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(WebPages::Help(), kHtmlType);
    });
    m_http.Get("/GetPassword.aspx", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(WebPages::GetPassword(), kHtmlType);
    });
    m_http.Get("/Register.aspx", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(WebPages::Register(), kHtmlType);
    });
    m_http.Get("/", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(WebPages::Help(), kHtmlType);
    });
    // The update server defaults to the school's own address, so the update
    // files are served here too (nginx serves the same folder).
    m_http.set_mount_point("/update", updateFolder());
    m_http.set_file_extension_and_mimetype_mapping("ini", "text/plain");
}

Json SchoolServer::LogEntry(
    const httplib::Request &request, const std::string &area, const std::string &action)
{
    Json entry = Json::object();
    // time is TimeText's text form; ms is the millisecond clock that RequestGuard compares
    // timestamps against.
    entry["time"] = TimeText::Format(std::time(nullptr));
    entry["ms"] = TimeText::NowMilliseconds();
    entry["area"] = area;
    entry["action"] = action;
    entry["path"] = request.path;
    return entry;
}

Json SchoolServer::ParametersJson(const ParameterList &parameters)
{
    Json object = Json::object();
    for (const auto &parameter : parameters)
        object[parameter.first] = parameter.second;
    return object;
}

bool SchoolServer::ApplyFault(const FaultInjector::Fault &fault, const httplib::Request &request,
    httplib::Response &response, bool page, Json &logEntry)
{
    // Returns true only when the fault has written the whole response. A delay-only fault sleeps
    // and then returns false, so normal handling follows.
    if (fault.empty())
        return false;
    if (fault.delayMs > 0) {
        logEntry["delayed"] = fault.delayMs;
        // The sleep blocks this worker thread, so long delays use up the pool.
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    }
    switch (fault.kind) {
    case FaultInjector::Fault::Kind::None:
        return false;
    case FaultInjector::Fault::Kind::Close:
        logEntry["fault"] = "close";
        // nginx drops the student's connection without a byte of a reply.
        response.set_header("X-Accel-Redirect", "@closed");
        response.status = 500;
        return true;
    case FaultInjector::Fault::Kind::Malformed:
        logEntry["fault"] = "malformed";
        // The body is cut off, while the status stays normal.
        response.set_content(page ? "<html><body><p>半个页面" : "{\"Code\":\"200\",\"Message\":\"成",
            page ? kHtmlType : kJsonType);
        return true;
    case FaultInjector::Fault::Kind::Refuse: {
        logEntry["fault"] = "code";
        const std::string message = fault.message.empty() ? "服务器繁忙，请稍后重试" : fault.message;
        logEntry["code"] = fault.code;
        logEntry["message"] = message;
        // Pages get HTTP 503 and a refusal page. The interface keeps HTTP 200 and carries the
        // fault's code in the envelope, as a real refusal does.
        if (page) {
            response.status = 503;
            response.set_content(WebPages::Refused(message), kHtmlType);
        } else {
            response.set_content(JsonText::Dump(OpenApi::Envelope(fault.code, message)), kJsonType);
        }
        return true;
    }
    }
    return false;
}

void SchoolServer::HandleOpen(const httplib::Request &request, httplib::Response &response)
{
    const std::string action = request.matches[1];
    Json entry = LogEntry(request, "Open", action);
    // The guard runs before the fault check, so faulted requests also log their decoded
    // parameters.
    const RequestGuard::Outcome outcome = m_guard->Check(request.target);
    // params is null when nothing was decoded.
    entry["params"] = outcome.parameters.empty() ? Json() : ParametersJson(outcome.parameters);
    if (ApplyFault(m_faults.Take(action), request, response, false, entry)) {
        m_log->Write(entry);
        return;
    }
    // A refused request still gets HTTP 200; the refusal is in the envelope's Code and Message.
    Json reply = outcome.accepted ? m_api->Handle(action, outcome)
                                  : OpenApi::Envelope(outcome.code, outcome.message);
    entry["code"] = JsonText::MemberText(reply, "Code");
    entry["message"] = JsonText::MemberText(reply, "Message");
    if (outcome.accepted)
        entry["user"] = outcome.student.code;
    m_log->Write(entry);
    response.set_content(JsonText::Dump(reply), kJsonType);
}

void SchoolServer::HandlePage(const httplib::Request &request, httplib::Response &response)
{
    const std::string page = request.matches[1];
    Json entry = LogEntry(request, "html", page);
    // Unknown pages get a 404 before the guard and the faults are consulted.
    if (!WebPages::IsPage(page)) {
        entry["code"] = "404";
        m_log->Write(entry);
        response.status = 404;
        response.set_content(WebPages::Refused("页面不存在：" + page), kHtmlType);
        return;
    }
    const RequestGuard::Outcome outcome = m_guard->Check(request.target);
    entry["params"] = outcome.parameters.empty() ? Json() : ParametersJson(outcome.parameters);
    if (ApplyFault(m_faults.Take(page), request, response, true, entry)) {
        m_log->Write(entry);
        return;
    }
    entry["code"] = outcome.accepted ? "200" : outcome.code;
    if (!outcome.accepted) {
        entry["message"] = outcome.message;
        m_log->Write(entry);
        // Pages refuse with HTTP 403 whatever code the guard gave.
        response.status = 403;
        response.set_content(WebPages::Refused(outcome.message), kHtmlType);
        return;
    }
    std::map<std::string, std::string> query;
    // request.params comes from the library's parser. The token is left out here and passed in raw
    // form below, where "+" survives.
    for (const auto &parameter : request.params) {
        if (parameter.first != "token")
            query[parameter.first] = parameter.second;
    }
    if (!query.empty())
        entry["query"] = ParametersJson(ParameterList(query.begin(), query.end()));
    entry["user"] = outcome.student.code;
    m_log->Write(entry);
    response.set_content(
        m_pages->Render(page, outcome, RequestGuard::RawToken(request.target), query), kHtmlType);
}

void SchoolServer::HandleCut(const httplib::Request &request, httplib::Response &response)
{
    const std::string videoId = request.matches[1];
    long long limit = -1;
    {
        // A limit of -1 means no cut is set for this video, and the route answers 404.
        std::lock_guard<std::mutex> lock(m_limitsMutex);
        const auto found = m_limits.cutVideos.find(videoId);
        if (found != m_limits.cutVideos.end())
            limit = found->second;
    }
    const std::string path = m_media->VideoFile(videoId);
    struct stat info {
    };
    if (limit < 0 || stat(path.c_str(), &info) != 0) {
        response.status = 404;
        return;
    }
    // The reply announces the whole file size, but the provider stops at the cut, so the client
    // sees a transfer that ends early.
    const size_t size = static_cast<size_t>(info.st_size);
    // The stream is shared with the provider, which the library calls after this function returns.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    response.set_content_provider(
        size, "video/mp4", [file, limit](size_t offset, size_t length, httplib::DataSink &sink) {
            // Serve up to the cut, then drop the connection.
            const long long end = static_cast<long long>(offset + length);
            // Example: limit 1,000,000, offset 983,040, length 65,536 gives end 1,048,576 and
            // allowed 16,960 bytes. The next call starts at 1,000,000, gets allowed 0, and
            // returning false drops the connection.
            const long long allowed = std::min<long long>(end, limit) - static_cast<long long>(offset);
            if (allowed <= 0)
                return false;
            // Reads at most 64 KiB per call; the library calls again with the next offset.
            std::vector<char> buffer(static_cast<size_t>(std::min<long long>(allowed, 65536)));
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const std::streamsize got = file->gcount();
            if (got <= 0 || !sink.write(buffer.data(), static_cast<size_t>(got)))
                return false;
            return true;
        });
}

void SchoolServer::HandleControl(const httplib::Request &request, httplib::Response &response)
{
    const std::string command = request.matches[1];
    // Only loopback peers may change faults or limits.
    if (request.remote_addr != "127.0.0.1" && request.remote_addr != "::1") {
        response.status = 403;
        return;
    }
    Json reply = Json::object();
    std::string error;
    if (command == "fault") {
        const std::string action = request.get_param_value("action");
        FaultInjector::Fault fault;
        if (action.empty()) {
            error = "action is required";
        } else if (request.has_param("rule")) {
            FaultInjector::Parse(request.get_param_value("rule"), fault, error);
        } else {
            // Builds a rule from separate parameters: delay=500&code=503&message=busy&times=2
            // becomes "delay:500,code:503:busy,times:2".
            std::string rule;
            const auto add = [&rule](const std::string &part) { rule += (rule.empty() ? "" : ",") + part; };
            if (request.has_param("delay"))
                add("delay:" + request.get_param_value("delay"));
            if (request.has_param("code"))
                add("code:" + request.get_param_value("code") + ":" + request.get_param_value("message"));
            if (request.get_param_value("close") == "1")
                add("close");
            if (request.get_param_value("malformed") == "1")
                add("malformed");
            if (request.has_param("times"))
                add("times:" + request.get_param_value("times"));
            FaultInjector::Parse(rule, fault, error);
        }
        // A rule that fails to parse leaves the action's current fault unchanged.
        if (error.empty())
            m_faults.Set(action, fault);
    } else if (command == "files") {
        std::lock_guard<std::mutex> lock(m_limitsMutex);
        // Changes go to a copy, and m_limits takes them only after nginx has applied them, so a
        // failure keeps the old limits.
        NginxChild::Limits limits = m_limits;
        if (request.has_param("rate"))
            limits.videoRateBytesPerSecond = std::atoll(request.get_param_value("rate").c_str());
        for (size_t i = 0; i < request.get_param_value_count("cut"); ++i) {
            const std::string cut = request.get_param_value("cut", i);
            const size_t colon = cut.find(':');
            if (colon == std::string::npos) {
                error = "cut needs VIDEO:BYTES";
                break;
            }
            // Example: cut=12:500000 limits video 12 to its first 500000 bytes, and a non-numeric
            // byte count becomes 0. Several cut parameters add several entries.
            limits.cutVideos[cut.substr(0, colon)] = std::atoll(cut.c_str() + colon + 1);
        }
        if (error.empty() && m_nginx->ApplyLimits(limits, error))
            m_limits = limits;
    } else if (command == "clear") {
        m_faults.Clear();
        std::lock_guard<std::mutex> lock(m_limitsMutex);
        // Restores the limits from the start-up options, dropping every cut and rate change.
        NginxChild::Limits limits = LimitsFromOptions();
        limits.cutBase = apiBaseUrl();
        if (m_nginx->ApplyLimits(limits, error))
            m_limits = limits;
    } else if (command != "state") {
        response.status = 404;
        error = "unknown control command";
    }
    reply["ok"] = error.empty();
    if (!error.empty())
        reply["error"] = error;
    // Every reply reports the current faults, rate, cuts and addresses, whether or not the command
    // succeeded.
    reply["faults"] = m_faults.Describe();
    {
        std::lock_guard<std::mutex> lock(m_limitsMutex);
        reply["videoRate"] = m_limits.videoRateBytesPerSecond;
        Json cuts = Json::object();
        for (const auto &cut : m_limits.cutVideos)
            cuts[cut.first] = cut.second;
        reply["cuts"] = cuts;
    }
    reply["files"] = filesBaseUrl();
    reply["tracker"] = announceUrl();
    reply["log"] = m_log->path();
    // 400 is used only when no status was set yet, so an unknown command keeps its 404.
    if (!error.empty() && response.status == -1)
        response.status = 400;
    response.set_content(JsonText::Dump(reply), kJsonType);
}
