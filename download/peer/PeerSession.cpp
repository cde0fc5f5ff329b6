#include "download/peer/PeerSession.h"

#include "download/peer/PeerSettings.h"
#include "download/peer/ResumeDataFile.h"
#include "download/peer/SeedFile.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/download_priority.hpp>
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
#include <QTimer>
#include <QTimerEvent>

#include <chrono>
#include <map>
#include <set>

namespace lt = libtorrent;

namespace {
// Pieces due sooner than this go to a raised priority as well: the only
// thing a web seed's picker looks at. It picks at random among pieces of one
// priority, so the priority falls with the deadline: what the player reads
// next comes first, not somewhere in the next second.
constexpr int kUrgentDeadlineMs = 1000;
// The session queues the blocks of every piece under a deadline on a
// connection at once, and a piece wanted later with an earlier deadline (an
// MP4's index, read before the media) comes after them all: only the next
// quarter of a second gets a deadline, the rest of the window its priority.
constexpr int kQueuedDeadlineMs = kUrgentDeadlineMs / 4;

lt::download_priority_t DeadlinePriority(int milliseconds)
{
    if (milliseconds < kUrgentDeadlineMs / 4)
        return lt::top_priority;
    if (milliseconds < kUrgentDeadlineMs / 2)
        return lt::download_priority_t{6};
    return lt::download_priority_t{5};
}

// Where the time goes while a student waits: VANTRO_PIECE_LOG=1 logs each
// piece when it is asked for (with the LessonStream's wants and arrivals).
bool PieceLog()
{
    static const bool on = qEnvironmentVariableIsSet("VANTRO_PIECE_LOG");
    return on;
}

// How long a web seed banned for a damaged piece rests before it is asked again.
constexpr int kWebSeedRetryMs = 3000;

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
    // Pieces raised above the default for a student watching the lesson.
    std::map<int, lt::download_priority_t> urgentPieces;
    // While a student waits for the first frame (or after a seek) these
    // pieces come first; the rest waits at priority 0.
    std::set<int> focusPieces;
    bool focused = false;
    // The seed's web seeds until the task has checked its files.
    std::vector<lt::web_seed_entry> pendingWebSeeds;
    void AddPendingWebSeeds()
    {
        for (const lt::web_seed_entry &seed : pendingWebSeeds) {
            if (seed.type == lt::web_seed_entry::http_seed)
                handle.add_http_seed(seed.url);
            else
                handle.add_url_seed(seed.url);
        }
        pendingWebSeeds.clear();
    }
    lt::download_priority_t NormalPriority(int piece) const
    {
        const auto urgent = urgentPieces.find(piece);
        if (urgent != urgentPieces.end())
            return urgent->second;
        // Left out for the moment: at any priority above 0 a web seed's
        // request (a MiB at least) takes the pieces next to a wanted one
        // along, and the player waits for them. A task whose wanted pieces
        // are all there then counts as finished for libtorrent (Progress
        // still says what is missing, and web seeds stay connected while
        // streaming).
        return focused && !focusPieces.count(piece) ? lt::dont_download : lt::default_priority;
    }

    // Every piece's priority from the deadlines and the focus.
    void ApplyPriorities()
    {
        std::vector<lt::download_priority_t> priorities(std::size_t(PieceCount()), lt::default_priority);
        for (int piece = 0; piece < PieceCount(); ++piece)
            priorities[std::size_t(piece)] = NormalPriority(piece);
        handle.prioritize_pieces(priorities);
    }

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
    // The seed's bytes without padding.
    qint64 PayloadBytes() const
    {
        if (!info)
            return 0;
        const lt::file_storage &files = info->files();
        qint64 bytes = 0;
        for (const lt::file_index_t file : files.file_range()) {
            if (!files.pad_file_at(file))
                bytes += files.file_size(file);
        }
        return bytes;
    }
    int BlockBytes(lt::piece_index_t piece, int block) const
    {
        if (!info)
            return 0;
        const int blockSize = qMin(kBlockBytes, info->piece_length());
        return qBound(0, info->piece_size(piece) - block * blockSize, blockSize);
    }
};
// Takes resume data only when it is whole and belongs to this seed: a
// companion from another lesson or a damaged one would make the session
// trust pieces it does not have.
bool ReadResumeData(const QByteArray &data, const SeedFile &seed, const QString &companion,
                    lt::add_torrent_params &params)
{
    lt::error_code error;
    lt::add_torrent_params resumed = lt::read_resume_data(lt::span<char const>(data.constData(), data.size()), error);
    if (error) {
        qDebug() << "resume data ignored:" << companion << QString::fromStdString(error.message());
        return false;
    }
    if (resumed.info_hashes != seed.Info()->info_hashes()) {
        qDebug() << "resume data ignored: it belongs to another seed" << companion;
        return false;
    }
    if (resumed.have_pieces.size() > seed.Info()->num_pieces()) {
        qDebug() << "resume data ignored: more pieces than the seed has" << companion;
        return false;
    }
    params = std::move(resumed);
    return true;
}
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
        const int requestBytes = PeerSettings::WebSeedRequestBytes(tightest);
        pack.set_int(lt::settings_pack::urlseed_max_request_bytes,
                     streaming ? qMin(requestBytes, PeerSettings::StreamingRequestBytes(tightest)) : requestBytes);
        pack.set_int(lt::settings_pack::urlseed_pipeline_size,
                     streaming ? PeerSettings::StreamingPipelineSize : PeerSettings::PipelineSize);
        // Under a limit the session hands out the allowed bytes once a tick,
        // and a connection reads only when its share is whole: with the
        // default half second, a waiting player gets its pieces in bursts of
        // half a second's worth, late.
        pack.set_int(lt::settings_pack::tick_interval,
                     streaming ? PeerSettings::StreamingTickMs : PeerSettings::TickMs);
        // Until a task has a few pieces the picker starts at a random piece
        // and takes what follows it whatever its priority: a web seed's
        // first request (a MiB or more) went to a random stretch while the
        // player waited for the head (measured, bench_stream). Streaming,
        // it goes by priority from the first piece.
        pack.set_int(lt::settings_pack::initial_picker_threshold,
                     streaming ? 0 : PeerSettings::InitialPickerThreshold);
        // A task whose other pieces wait for the player's next ones counts
        // as finished when those are there, and would drop its web seeds.
        pack.set_bool(lt::settings_pack::close_redundant_connections, !streaming);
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
        for (auto &entry : tasks)
            ReconnectWebSeeds(entry.first, entry.second);
    }

    static void ReconnectWebSeeds(PeerTaskId id, PeerTask &task)
    {
        try {
            for (const std::string &url : task.handle.url_seeds()) {
                task.handle.remove_url_seed(url);
                task.handle.add_url_seed(url);
            }
        } catch (const std::exception &error) {
            qDebug() << "peer task" << id << "web seeds not reconnected:" << error.what();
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
    bool streaming = false;
    QString networkAddress;
};

PeerSession::PeerSession(QObject *parent)
    : QObject(parent)
    , d(new PeerSessionPrivate)
{
    // The task id travels in signals, also queued ones.
    qRegisterMetaType<PeerTaskId>("PeerTaskId");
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
    // The newest usable copy wins; with none, the session checks whatever
    // of the file is on disk, so a nearly finished video never starts over.
    const QList<QByteArray> candidates = ResumeDataFile::ReadCandidates(companion);
    bool resumed = false;
    for (int i = 0; i < candidates.size() && !resumed; ++i)
        resumed = ReadResumeData(candidates.at(i), seedFile, companion, params);
    if (!resumed && !candidates.isEmpty())
        qDebug() << "no usable resume data, checking the file on disk instead:" << companion;
    // The web seeds join once the task has checked its files and its
    // owner has set its priorities (taskDownloading): joining at once, a web
    // seed's first requests, a second or more of a slow line, go to pieces
    // picked before those priorities counted, while a student waits for
    // the head of the lesson.
    std::vector<lt::web_seed_entry> webSeeds = seedFile.Info()->web_seeds();
    auto info = std::make_shared<lt::torrent_info>(*seedFile.Info());
    info->set_web_seeds({});
    params.ti = info;
    params.url_seeds.clear();
    params.http_seeds.clear();
    // The folder and the names come from the seed and the caller only: the
    // companion file must not move the task's files elsewhere.
    params.save_path = saveFolder.toStdString();
    params.renamed_files.clear();
    // Priorities belong to the moment a student watched: a companion written
    // while the rest of the lesson was held back must not hold it back for good.
    params.piece_priorities.clear();
    params.file_priorities.clear();
    // The seed's web seeds always count: a companion written while they were
    // taken off for a moment must not leave the lesson without its school.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed | lt::torrent_flags::upload_mode
                      | lt::torrent_flags::seed_mode | lt::torrent_flags::stop_when_ready
                      | lt::torrent_flags::override_web_seeds);
    params.flags |= lt::torrent_flags::duplicate_is_error;

    lt::error_code error;
    lt::torrent_handle handle = d->session->add_torrent(std::move(params), error);
    if (error || !handle.is_valid()) {
        qDebug() << "peer task refused by the session:" << QString::fromStdString(error.message());
        return 0;
    }
    const PeerTaskId id = ++d->lastId;
    PeerTask &added = d->tasks[id];
    added.handle = handle;
    added.companionPath = companion;
    added.info = seedFile.Info();
    added.pendingWebSeeds = std::move(webSeeds);
    qDebug() << "peer task" << id << "into" << saveFolder << (resumed ? "(continuing)" : "");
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
        // A task stopped by a failed write (a full disk) stays stopped
        // until its error is cleared.
        entry->handle.clear_error();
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

bool PeerSession::IsDownloading(PeerTaskId task) const
{
    const PeerTask *entry = d->Find(task);
    if (!entry)
        return false;
    try {
        const lt::torrent_status status = entry->handle.status(lt::status_flags_t{});
        return status.state == lt::torrent_status::downloading && !(status.flags & lt::torrent_flags::paused);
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
        // The whole lesson, not libtorrent's wanted pieces: those left out
        // for a moment for a student watching are missing all the same.
        progress.complete = entry->PieceCount() > 0 && status.num_pieces >= entry->PieceCount();
        progress.wanted = entry->PayloadBytes();
        progress.done = progress.complete ? progress.wanted : qBound<qint64>(0, status.total_done, progress.wanted);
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
    emit taskReleased(task, mode == ReleaseMode::RemoveData);
}

PeerPieceLayout PeerSession::Layout(PeerTaskId task) const
{
    PeerPieceLayout layout;
    const PeerTask *entry = d->Find(task);
    if (!entry || !entry->info || entry->info->num_files() == 0)
        return layout;
    const lt::file_storage &files = entry->info->files();
    const lt::file_index_t first{0};
    layout.fileOffset = files.file_offset(first);
    layout.fileSize = files.file_size(first);
    layout.totalSize = files.total_size();
    layout.pieceLength = entry->info->piece_length();
    layout.pieceCount = entry->info->num_pieces();
    try {
        const lt::torrent_status status = entry->handle.status(lt::torrent_handle::query_save_path);
        layout.filePath = QString::fromStdString(files.file_path(first, status.save_path));
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "save folder unknown:" << error.what();
        return PeerPieceLayout();
    }
    if (entry->info->v1()) {
        layout.pieceHashes.reserve(layout.pieceCount);
        for (lt::piece_index_t piece{0}; piece < lt::piece_index_t(layout.pieceCount); ++piece) {
            const lt::sha1_hash hash = entry->info->hash_for_piece(piece);
            layout.pieceHashes.append(QByteArray(hash.data(), int(hash.size())));
        }
    }
    return layout;
}

QBitArray PeerSession::VerifiedPieces(PeerTaskId task) const
{
    const PeerTask *entry = d->Find(task);
    if (!entry)
        return QBitArray();
    try {
        const lt::torrent_status status = entry->handle.status(lt::torrent_handle::query_pieces);
        QBitArray pieces(entry->PieceCount());
        // A task still checking its files reports no pieces yet.
        for (int i = 0; i < pieces.size() && i < status.pieces.size(); ++i)
            pieces.setBit(i, status.pieces.get_bit(lt::piece_index_t(i)));
        return pieces;
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "pieces unknown:" << error.what();
        return QBitArray();
    }
}

void PeerSession::SetPieceDeadlines(PeerTaskId task, const QList<QPair<int, int>> &pieceDeadlines)
{
    PeerTask *entry = d->Find(task);
    if (!entry)
        return;
    try {
        entry->handle.clear_piece_deadlines();
        // Web seeds pick by priority, not by deadline: the pieces under a
        // deadline go to the top, those that left it back to normal.
        std::map<int, lt::download_priority_t> urgent;
        for (const auto &deadline : pieceDeadlines) {
            if (deadline.first < 0 || deadline.first >= entry->PieceCount())
                continue;
            if (deadline.second < kQueuedDeadlineMs)
                entry->handle.set_piece_deadline(lt::piece_index_t(deadline.first), qMax(0, deadline.second));
            if (deadline.second < kUrgentDeadlineMs)
                urgent[deadline.first] = DeadlinePriority(deadline.second);
        }
        std::vector<std::pair<lt::piece_index_t, lt::download_priority_t>> priorities;
        const std::map<int, lt::download_priority_t> left = std::move(entry->urgentPieces);
        entry->urgentPieces = urgent;
        for (const auto &piece : urgent) {
            const auto before = left.find(piece.first);
            if (before == left.end() || before->second != piece.second)
                priorities.emplace_back(lt::piece_index_t(piece.first), piece.second);
        }
        for (const auto &piece : left) {
            if (!urgent.count(piece.first))
                priorities.emplace_back(lt::piece_index_t(piece.first), entry->NormalPriority(piece.first));
        }
        if (!priorities.empty())
            entry->handle.prioritize_pieces(priorities);
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "deadlines not set:" << error.what();
    }
}

void PeerSession::FocusPieces(PeerTaskId task, const QList<int> &pieces)
{
    PeerTask *entry = d->Find(task);
    if (!entry)
        return;
    std::set<int> focus;
    for (int piece : pieces) {
        if (piece >= 0 && piece < entry->PieceCount())
            focus.insert(piece);
    }
    const bool focused = !focus.empty();
    if (focused == entry->focused && focus == entry->focusPieces)
        return;
    qDebug() << "peer task" << task << (focused ? "fetches only" : "fetches every piece again") << focus.size()
             << "pieces";
    entry->focused = focused;
    entry->focusPieces = std::move(focus);
    try {
        entry->ApplyPriorities();
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "priorities not set:" << error.what();
    }
}

void PeerSession::ClearPieceDeadlines(PeerTaskId task)
{
    PeerTask *entry = d->Find(task);
    if (!entry)
        return;
    try {
        entry->handle.clear_piece_deadlines();
        const bool wasFocused = entry->focused;
        std::vector<std::pair<lt::piece_index_t, lt::download_priority_t>> priorities;
        for (const auto &piece : entry->urgentPieces)
            priorities.emplace_back(lt::piece_index_t(piece.first), lt::default_priority);
        entry->urgentPieces.clear();
        entry->focused = false;
        entry->focusPieces.clear();
        if (wasFocused)
            entry->ApplyPriorities();
        else if (!priorities.empty())
            entry->handle.prioritize_pieces(priorities);
    } catch (const std::exception &error) {
        qDebug() << "peer task" << task << "deadlines not cleared:" << error.what();
    }
}

void PeerSession::SetStreaming(bool streaming)
{
    if (d->streaming == streaming)
        return;
    d->streaming = streaming;
    qDebug() << "peer session: streaming" << streaming;
    d->ApplyLimits();
}

void PeerSession::RestartWebSeeds(PeerTaskId task)
{
    if (PeerTask *entry = d->Find(task))
        PeerSessionPrivate::ReconnectWebSeeds(task, *entry);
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
    std::vector<PeerTaskId> ended;
    for (const auto &entry : d->tasks)
        ended.push_back(entry.first);
    d->tasks.clear();
    // Whoever waits for a task's pieces stops waiting.
    for (PeerTaskId id : ended)
        emit taskReleased(id, false);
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

void PeerSession::RetryWebSeed(PeerTaskId task, const QString &url)
{
    if (task == 0 || url.isEmpty())
        return;
    QTimer::singleShot(kWebSeedRetryMs, this, [this, task, url] {
        PeerTask *entry = d->Find(task);
        if (!entry)
            return;
        try {
            entry->handle.remove_url_seed(url.toStdString());
            entry->handle.add_url_seed(url.toStdString());
            qDebug() << "peer task" << task << "web seed tried again:" << url;
        } catch (const std::exception &error) {
            qDebug() << "peer task" << task << "web seed not tried again:" << error.what();
        }
    });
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
        } else if (auto *asked = lt::alert_cast<lt::block_downloading_alert>(alert)) {
            if (asked->block_index == 0 && PieceLog())
                qDebug() << "peer piece asked for:" << static_cast<int>(asked->piece_index);
        } else if (auto *block = lt::alert_cast<lt::block_finished_alert>(alert)) {
            PeerTask *task = d->Find(d->IdOf(block->handle));
            try {
                if (task && !task->IsWebSeed(block->endpoint))
                    task->fromPeers += task->BlockBytes(block->piece_index, block->block_index);
            } catch (const std::exception &error) {
                qDebug() << "peer task: block source unknown:" << error.what();
            }
        } else if (auto *changed = lt::alert_cast<lt::state_changed_alert>(alert)) {
            const PeerTaskId id = d->IdOf(changed->handle);
            PeerTask *task = d->Find(id);
            const bool checked = changed->state == lt::torrent_status::downloading
                                 || changed->state == lt::torrent_status::finished
                                 || changed->state == lt::torrent_status::seeding;
            if (task && checked) {
                // The check of the files set up the piece picker afresh:
                // priorities given while it ran are not in it.
                try {
                    if (task->focused || !task->urgentPieces.empty())
                        task->ApplyPriorities();
                } catch (const std::exception &error) {
                    qDebug() << "peer task" << id << "priorities not set again:" << error.what();
                }
            }
            if (task && changed->state == lt::torrent_status::downloading)
                emit taskDownloading(id);
            // After the owner's priorities: the web seeds' first picks see them.
            task = d->Find(id);
            if (task && checked && !task->pendingWebSeeds.empty()) {
                try {
                    task->AddPendingWebSeeds();
                } catch (const std::exception &error) {
                    qDebug() << "peer task" << id << "web seeds not added:" << error.what();
                }
            }
        } else if (auto *piece = lt::alert_cast<lt::piece_finished_alert>(alert)) {
            const PeerTaskId id = d->IdOf(piece->handle);
            if (id != 0)
                emit pieceVerified(id, int(static_cast<int>(piece->piece_index)));
        } else if (auto *damaged = lt::alert_cast<lt::hash_failed_alert>(alert)) {
            const PeerTaskId id = d->IdOf(damaged->handle);
            qDebug() << "peer task" << id << "piece" << static_cast<int>(damaged->piece_index)
                     << "failed its hash check; fetching it again";
            if (id != 0)
                emit pieceFailedCheck(id, int(static_cast<int>(damaged->piece_index)));
        } else if (auto *fileError = lt::alert_cast<lt::file_error_alert>(alert)) {
            const PeerTaskId id = d->IdOf(fileError->handle);
            qDebug() << "peer task" << id << "file error:" << QString::fromStdString(fileError->message());
            if (id != 0)
                emit taskFailed(id, QString::fromStdString(fileError->message()));
        } else if (auto *taskError = lt::alert_cast<lt::torrent_error_alert>(alert)) {
            const PeerTaskId id = d->IdOf(taskError->handle);
            qDebug() << "peer task" << id << "error:" << QString::fromStdString(taskError->message());
            if (id != 0)
                emit taskFailed(id, QString::fromStdString(taskError->message()));
        } else if (auto *seedError = lt::alert_cast<lt::url_seed_alert>(alert)) {
            qDebug() << "web seed failed:" << seedError->server_url() << QString::fromStdString(seedError->message());
            // One damaged piece (a proxy, a file replaced while being read)
            // bans the school's web seed for good, and a lesson without
            // classmates would stall for ever; it gets another chance.
            if (seedError->error == lt::errors::peer_banned)
                RetryWebSeed(d->IdOf(seedError->handle), QString::fromUtf8(seedError->server_url()));
        } else if (lt::alert_cast<lt::torrent_finished_alert>(alert)) {
            qDebug() << "peer task finished:" << QString::fromStdString(alert->message());
        } else if (alert->category() & lt::alert_category::error) {
            qDebug() << "peer session:" << QString::fromStdString(alert->message());
        }
    }
}
