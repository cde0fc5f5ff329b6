#include "download/peer/PeerSession.h"

#include "download/peer/PeerSettings.h"
#include "download/peer/ResumeDataFile.h"
#include "download/peer/SeedFile.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QDebug>
#include <QFile>
#include <QTimerEvent>

#include <chrono>
#include <map>
#include <set>

namespace lt = libtorrent;

namespace {
// How long shutdown waits for the tasks' resume data.
constexpr auto kShutdownWait = std::chrono::seconds(10);

// Bytes in a block the session fetches whole (the protocol's request size).
constexpr int kBlockBytes = 16 * 1024;

struct PeerTask
{
    lt::torrent_handle handle;
    QString companionPath;
    std::shared_ptr<const lt::torrent_info> info;
    // Payload received from other students rather than the school's web seed.
    qint64 fromPeers = 0;
    // Remote ends known to be the school's web seeds (true) or students.
    std::map<lt::tcp::endpoint, bool> webSeedEndpoints;

    // Whether blocks from this remote end came from a web seed; asks the
    // session only for an end it has not seen yet.
    bool IsWebSeed(const lt::tcp::endpoint &remote)
    {
        auto known = webSeedEndpoints.find(remote);
        if (known != webSeedEndpoints.end())
            return known->second;
        std::vector<lt::peer_info> peers;
        handle.get_peer_info(peers);
        for (const lt::peer_info &peer : peers)
            webSeedEndpoints[peer.ip] = peer.connection_type != lt::peer_info::standard_bittorrent;
        known = webSeedEndpoints.find(remote);
        // Gone already: a web seed connection lasts, a classmate's may not.
        return known != webSeedEndpoints.end() && known->second;
    }

    int PieceCount() const { return info ? info->num_pieces() : 0; }
    int BlockBytes(lt::piece_index_t piece, int block) const
    {
        if (!info)
            return 0;
        const int blockSize = qMin(kBlockBytes, info->piece_length());
        return qBound(0, info->piece_size(piece) - block * blockSize, blockSize);
    }
};
} // namespace

class PeerSessionPrivate
{
public:
    PeerTask *Find(PeerTaskId id)
    {
        auto it = tasks.find(id);
        return it == tasks.end() ? nullptr : &it->second;
    }
    const PeerTask *Find(PeerTaskId id) const
    {
        auto it = tasks.find(id);
        return it == tasks.end() ? nullptr : &it->second;
    }
    PeerTaskId IdOf(const lt::torrent_handle &handle) const
    {
        for (const auto &entry : tasks) {
            if (entry.second.handle == handle)
                return entry.first;
        }
        return 0;
    }

    // The tightest download limit in force; 0 when there is none.
    int EffectiveDownloadLimit() const
    {
        int tightest = downloadLimit;
        if (localLimited && localDownloadLimit > 0 && (tightest == 0 || localDownloadLimit < tightest))
            tightest = localDownloadLimit;
        return tightest;
    }

    void ApplyLimits()
    {
        if (!session)
            return;
        const int tightest = EffectiveDownloadLimit();
        lt::settings_pack pack;
        pack.set_int(lt::settings_pack::upload_rate_limit, uploadLimit);
        pack.set_int(lt::settings_pack::download_rate_limit, downloadLimit);
        pack.set_int(lt::settings_pack::urlseed_max_request_bytes, PeerSettings::WebSeedRequestBytes(tightest));
        session->apply_settings(pack);
        // Loopback and LAN peers are in the local class, which the global
        // limits do not reach; it gets limits of its own.
        lt::peer_class_info local = session->get_peer_class(lt::session::local_peer_class_id);
        local.upload_limit = localLimited ? localUploadLimit : 0;
        local.download_limit = localLimited ? localDownloadLimit : 0;
        session->set_peer_class(lt::session::local_peer_class_id, local);

        // A web seed connection that began unlimited was granted the bytes
        // of its whole request at once and would finish it at full speed;
        // connecting it again makes a tighter limit bind at once.
        if (tightest > 0 && (appliedDownloadLimit == 0 || tightest < appliedDownloadLimit))
            ReconnectWebSeeds();
        appliedDownloadLimit = tightest;
    }

    void ReconnectWebSeeds()
    {
        for (auto &entry : tasks) {
            try {
                for (const std::string &url : entry.second.handle.url_seeds()) {
                    entry.second.handle.remove_url_seed(url);
                    entry.second.handle.add_url_seed(url);
                }
            } catch (const std::exception &error) {
                qDebug() << "peer task" << entry.first << "web seeds not reconnected:" << error.what();
            }
        }
    }

    std::unique_ptr<lt::session> session;
    std::map<PeerTaskId, PeerTask> tasks;
    // Tasks whose resume data shutdown still waits for.
    std::set<PeerTaskId> awaitingResumeData;
    PeerTaskId lastId = 0;
    int firstPort = 0;
    int lastPort = 0;
    int listenPort = 0;
    int uploadLimit = 0;
    int downloadLimit = 0;
    bool localLimited = false;
    int localUploadLimit = 0;
    int localDownloadLimit = 0;
    int appliedDownloadLimit = 0;
    QString networkAddress;
};

PeerSession::PeerSession(QObject *parent)
    : QObject(parent)
    , d(new PeerSessionPrivate)
{
}

PeerSession::~PeerSession()
{
    Shutdown();
}

void PeerSession::Start(int firstPort, int lastPort)
{
    if (d->session)
        return;
    d->firstPort = firstPort;
    d->lastPort = lastPort;
    try {
        d->session = std::make_unique<lt::session>(
            lt::session_params(PeerSettings::ForSession(firstPort, lastPort, d->networkAddress.toStdString())));
    } catch (const std::exception &error) {
        qDebug() << "peer session cannot start:" << error.what();
        return;
    }
    d->ApplyLimits();
    // Called on the session's thread: only hand the work over.
    d->session->set_alert_notify([this] {
        if (!m_alertsPending.exchange(true))
            QMetaObject::invokeMethod(this, "ReadAlerts", Qt::QueuedConnection);
    });
    m_resumeTimer = startTimer(m_resumeInterval);
    qDebug() << "peer session started, ports" << firstPort << "-" << lastPort;
}

void PeerSession::SetNetworkAddress(const QString &address)
{
    if (d->session) {
        qDebug() << "peer session: the network address is set before it starts";
        return;
    }
    lt::error_code error;
    lt::make_address(address.toStdString(), error);
    if (error) {
        qDebug() << "peer session: not an address:" << address;
        return;
    }
    d->networkAddress = address;
}

bool PeerSession::IsStarted() const
{
    return d->session != nullptr;
}

int PeerSession::ListenPort() const
{
    return d->listenPort;
}

void PeerSession::SetUploadLimit(int bytesPerSecond)
{
    d->uploadLimit = qMax(0, bytesPerSecond);
    d->ApplyLimits();
}

void PeerSession::SetDownloadLimit(int bytesPerSecond)
{
    d->downloadLimit = qMax(0, bytesPerSecond);
    d->ApplyLimits();
}

void PeerSession::SetLocalNetworkLimit(bool apply, int uploadBytesPerSecond, int downloadBytesPerSecond)
{
    d->localLimited = apply;
    d->localUploadLimit = qMax(0, uploadBytesPerSecond);
    d->localDownloadLimit = qMax(0, downloadBytesPerSecond);
    d->ApplyLimits();
}

PeerTaskId PeerSession::AddTask(const QByteArray &seed, const QString &saveFolder, QString *firstFilePath)
{
    if (!d->session) {
        qDebug() << "peer task refused: session not started";
        return 0;
    }
    const SeedFile seedFile(seed);
    if (!seedFile.IsValid()) {
        qDebug() << "peer task refused:" << seedFile.Problem();
        return 0;
    }
    if (firstFilePath)
        *firstFilePath = seedFile.FirstFilePath();
    const QString companion = ResumeDataFile::PathFor(seedFile.FirstFileIn(saveFolder));

    lt::add_torrent_params params;
    const QByteArray resumeData = ResumeDataFile::Read(companion);
    if (!resumeData.isEmpty()) {
        lt::error_code error;
        lt::add_torrent_params resumed =
            lt::read_resume_data(lt::span<char const>(resumeData.constData(), resumeData.size()), error);
        if (error)
            qDebug() << "resume data ignored:" << companion << QString::fromStdString(error.message());
        else if (resumed.info_hashes != seedFile.Info()->info_hashes())
            qDebug() << "resume data ignored: it belongs to another seed" << companion;
        else
            params = std::move(resumed);
    }
    params.ti = seedFile.Info();
    // The folder and the names come from the seed and the caller only: the
    // companion file must not move the task's files elsewhere.
    params.save_path = saveFolder.toStdString();
    params.renamed_files.clear();
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed | lt::torrent_flags::upload_mode
                      | lt::torrent_flags::seed_mode | lt::torrent_flags::stop_when_ready);
    params.flags |= lt::torrent_flags::duplicate_is_error;

    lt::error_code error;
    lt::torrent_handle handle = d->session->add_torrent(std::move(params), error);
    if (error || !handle.is_valid()) {
        qDebug() << "peer task refused by the session:" << QString::fromStdString(error.message());
        return 0;
    }
    const PeerTaskId id = ++d->lastId;
    d->tasks[id] = PeerTask{handle, companion, seedFile.Info(), 0};
    qDebug() << "peer task" << id << "into" << saveFolder << (resumeData.isEmpty() ? "" : "(continuing)");
    return id;
}

void PeerSession::Pause(PeerTaskId task)
{
    PeerTask *entry = d->Find(task);
    if (!entry)
        return;
    try {
        // An auto-managed task would be started again by the session itself.
        entry->handle.unset_flags(lt::torrent_flags::auto_managed);
        entry->handle.pause();
        entry->handle.save_resume_data(lt::torrent_handle::flush_disk_cache);
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "pause failed:" << error.what();
    }
}

void PeerSession::Resume(PeerTaskId task)
{
    PeerTask *entry = d->Find(task);
    if (!entry)
        return;
    try {
        entry->handle.unset_flags(lt::torrent_flags::auto_managed);
        entry->handle.resume();
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "resume failed:" << error.what();
    }
}

bool PeerSession::IsPaused(PeerTaskId task) const
{
    const PeerTask *entry = d->Find(task);
    if (!entry)
        return false;
    try {
        return bool(entry->handle.flags() & lt::torrent_flags::paused);
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "state unknown:" << error.what();
        return false;
    }
}

PeerTaskProgress PeerSession::Progress(PeerTaskId task) const
{
    PeerTaskProgress progress;
    const PeerTask *entry = d->Find(task);
    if (!entry)
        return progress;
    try {
        const lt::torrent_status status = entry->handle.status(lt::status_flags_t{});
        progress.done = status.total_wanted_done;
        progress.wanted = status.total_wanted;
        progress.downloadSpeed = quint32(qMax(0, status.download_payload_rate));
        progress.fromPeers = entry->fromPeers;
        // The session's state, plus whether the task is paused or in error.
        progress.state = int(status.state) | (status.flags & lt::torrent_flags::paused ? 0x100 : 0)
                         | (status.errc ? 0x200 : 0);
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "progress unknown:" << error.what();
    }
    return progress;
}

void PeerSession::Release(PeerTaskId task, ReleaseMode mode)
{
    PeerTask *entry = d->Find(task);
    if (!entry)
        return;
    try {
        if (mode == ReleaseMode::RemoveData) {
            d->session->remove_torrent(entry->handle, lt::session::delete_files);
            ResumeDataFile::Remove(entry->companionPath);
        } else {
            d->session->remove_torrent(entry->handle);
        }
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "release failed:" << error.what();
    }
    d->tasks.erase(task);
    d->awaitingResumeData.erase(task);
}

void PeerSession::ConnectPeer(PeerTaskId task, const QString &address, int port)
{
    PeerTask *entry = d->Find(task);
    if (!entry)
        return;
    lt::error_code error;
    const lt::address ip = lt::make_address(address.toStdString(), error);
    if (error) {
        qDebug() << "peer address not usable:" << address;
        return;
    }
    try {
        entry->handle.connect_peer(lt::tcp::endpoint(ip, std::uint16_t(port)));
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "cannot connect to" << address << port << error.what();
    }
}

QString PeerSession::FirstFilePath(const QByteArray &seed)
{
    const SeedFile seedFile(seed);
    if (!seedFile.IsValid()) {
        qDebug() << "seed not readable:" << seedFile.Problem();
        return QString();
    }
    return seedFile.FirstFilePath();
}

void PeerSession::Shutdown()
{
    if (!d->session)
        return;
    if (m_resumeTimer != -1) {
        killTimer(m_resumeTimer);
        m_resumeTimer = -1;
    }
    // From here on the alerts are read right here, not through the event loop.
    d->session->set_alert_notify([] {});
    d->session->pause();
    for (auto &entry : d->tasks) {
        try {
            entry.second.handle.save_resume_data(lt::torrent_handle::flush_disk_cache);
            d->awaitingResumeData.insert(entry.first);
        } catch (const std::exception &error) {
            qDebug() << "peer task" << entry.first << "resume data not requested:" << error.what();
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
    while (!d->awaitingResumeData.empty() && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<lt::time_duration>(deadline - std::chrono::steady_clock::now());
        if (d->session->wait_for_alert(left))
            ReadAlerts();
    }
    if (!d->awaitingResumeData.empty())
        qDebug() << "peer session: resume data of" << d->awaitingResumeData.size() << "tasks not written";
    d->tasks.clear();
    d->awaitingResumeData.clear();
    d->session.reset();
    d->listenPort = 0;
    qDebug() << "peer session stopped";
}

void PeerSession::SetResumeDataInterval(int milliseconds)
{
    m_resumeInterval = qMax(100, milliseconds);
    if (m_resumeTimer != -1) {
        killTimer(m_resumeTimer);
        m_resumeTimer = startTimer(m_resumeInterval);
    }
}

void PeerSession::SaveResumeDataOfRunningTasks()
{
    for (auto &entry : d->tasks) {
        try {
            entry.second.handle.save_resume_data(lt::torrent_handle::only_if_modified
                                                  | lt::torrent_handle::flush_disk_cache);
        } catch (const std::exception &error) {
            qDebug() << "peer task" << entry.first << "resume data not requested:" << error.what();
        }
    }
}

void PeerSession::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_resumeTimer)
        SaveResumeDataOfRunningTasks();
    else
        QObject::timerEvent(event);
}

void PeerSession::ReadAlerts()
{
    m_alertsPending = false;
    if (!d->session)
        return;
    std::vector<lt::alert *> alerts;
    d->session->pop_alerts(&alerts);
    for (lt::alert *alert : alerts) {
        if (auto *bound = lt::alert_cast<lt::listen_succeeded_alert>(alert)) {
            if (bound->socket_type != lt::socket_type_t::tcp || d->listenPort != 0)
                continue;
            d->listenPort = bound->port;
            if (d->listenPort < d->firstPort || d->listenPort > d->lastPort)
                qDebug() << "peer session: no free port in" << d->firstPort << "-" << d->lastPort
                         << ", listening on" << d->listenPort;
            else
                qDebug() << "peer session listening on port" << d->listenPort;
            emit listening(d->listenPort);
        } else if (auto *saved = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
            const PeerTaskId id = d->IdOf(saved->handle);
            PeerTask *task = d->Find(id);
            if (!task)
                continue;
            d->awaitingResumeData.erase(id);
            // A finished video needs no resume data; its companion file is
            // deleted when it completes and must not come back.
            const bool complete = task->PieceCount() > 0 && saved->params.have_pieces.size() == task->PieceCount()
                                  && saved->params.have_pieces.all_set();
            if (complete)
                continue;
            const std::vector<char> data = lt::write_resume_data_buf(saved->params);
            ResumeDataFile::Write(task->companionPath, QByteArray(data.data(), int(data.size())));
        } else if (auto *failed = lt::alert_cast<lt::save_resume_data_failed_alert>(alert)) {
            const PeerTaskId id = d->IdOf(failed->handle);
            d->awaitingResumeData.erase(id);
            if (failed->error != lt::errors::resume_data_not_modified)
                qDebug() << "peer task" << id << "resume data failed:" << QString::fromStdString(failed->message());
        } else if (auto *block = lt::alert_cast<lt::block_finished_alert>(alert)) {
            PeerTask *task = d->Find(d->IdOf(block->handle));
            try {
                if (task && !task->IsWebSeed(block->endpoint))
                    task->fromPeers += task->BlockBytes(block->piece_index, block->block_index);
            } catch (const std::exception &error) {
                qDebug() << "peer task: block source unknown:" << error.what();
            }
        } else if (auto *seedError = lt::alert_cast<lt::url_seed_alert>(alert)) {
            qDebug() << "web seed failed:" << seedError->server_url() << QString::fromStdString(seedError->message());
        } else if (lt::alert_cast<lt::torrent_finished_alert>(alert)) {
            qDebug() << "peer task finished:" << QString::fromStdString(alert->message());
        } else if (alert->category() & lt::alert_category::error) {
            qDebug() << "peer session:" << QString::fromStdString(alert->message());
        }
    }
}
