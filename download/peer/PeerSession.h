#pragma once

#include "download/peer/PeerPieceLayout.h"
#include "download/peer/PeerTaskProgress.h"

#include <QBitArray>
#include <QList>
#include <QPair>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// Identifies a task of a PeerSession; 0 is no task.
using PeerTaskId = quint32;

class PeerSessionPrivate;

// The peer-to-peer and web-seed download session: tasks made from seed files,
// each downloading into its save folder and keeping its resume data in the
// ".dlbt" companion file of its first file. Everything is called on the GUI
// thread; the session's own threads report back through queued calls.
class PeerSession : public QObject
{
    Q_OBJECT

public:
    enum class ReleaseMode {
        KeepData,   // after seeding: the downloaded file stays
        RemoveData, // on delete: the task's files and companion file go
    };

    explicit PeerSession(QObject *parent = nullptr);
    // Shuts down when still running.
    ~PeerSession() override;

    // Listens on the first free port of [firstPort, lastPort] with DHT,
    // local service discovery, the seeds' trackers and protocol encryption
    // on. Limits set before apply from here on.
    void Start(int firstPort, int lastPort);
    // Before Start: listen and connect out on this one address only, as on
    // a machine with several where only one reaches the classroom.
    void SetNetworkAddress(const QString &address);
    bool IsStarted() const;
    // The port the session listens on; 0 until it does.
    int ListenPort() const;

    // Bytes per second; 0 lifts the limit. Accepted before Start as well.
    void SetUploadLimit(int bytesPerSecond);
    void SetDownloadLimit(int bytesPerSecond);
    // Peers on the local network (loopback included) are exempt from the
    // limits above; with `apply` they get these limits of their own.
    void SetLocalNetworkLimit(bool apply, int uploadBytesPerSecond, int downloadBytesPerSecond);

    // A task that starts downloading the seed's files into `saveFolder` at
    // once, continuing from the companion file when it belongs to this seed.
    // 0 when the seed is unusable or unsafe, or the session refuses it.
    // `firstFilePath`, when given, receives the seed's first file relative to
    // the folder (as FirstFilePath), so the seed is read once per task.
    PeerTaskId AddTask(const QByteArray &seed, const QString &saveFolder, QString *firstFilePath = nullptr);

    void Pause(PeerTaskId task);
    void Resume(PeerTaskId task);
    bool IsPaused(PeerTaskId task) const;
    // Whether the task checked its files and fetches pieces now.
    bool IsDownloading(PeerTaskId task) const;
    PeerTaskProgress Progress(PeerTaskId task) const;
    // The task is gone afterwards; see ReleaseMode.
    void Release(PeerTaskId task, ReleaseMode mode);

    // Offers the task a peer to exchange pieces with.
    void ConnectPeer(PeerTaskId task, const QString &address, int port);

    // The seed's first file, relative to the save folder; empty when the
    // seed is unusable.
    static QString FirstFilePath(const QByteArray &seed);

    // How often running tasks refresh their companion file (default 15 s),
    // so that a crash loses at most that much of a download.
    void SetResumeDataInterval(int milliseconds);

    // Writes the resume data of every unfinished task and stops the session.
    void Shutdown();

    // Watching while downloading. The layout of the task's first file; not
    // valid for an unknown task.
    PeerPieceLayout Layout(PeerTaskId task) const;
    // The pieces that passed their hash check so far; empty for an unknown task.
    QBitArray VerifiedPieces(PeerTaskId task) const;
    // Replaces the task's deadlines: each piece with its milliseconds from
    // now. Those due within a quarter second get a libtorrent deadline, and
    // those due within a second a raised priority, the sooner the higher
    // (all a web seed looks at). The rest keeps downloading.
    void SetPieceDeadlines(PeerTaskId task, const QList<QPair<int, int>> &pieceDeadlines);
    // Until called again with an empty list, the task fetches these pieces
    // only (every other is left out at priority 0, and Progress still counts
    // it missing): on a slow line the web seed's requests would otherwise
    // take stretches nobody waits for along. Clearing the deadlines lifts it
    // as well.
    void FocusPieces(PeerTaskId task, const QList<int> &pieces);
    void ClearPieceDeadlines(PeerTaskId task);
    // Smaller web-seed requests while someone waits for pieces, picks by
    // priority from a task's first piece, and web seeds kept connected when a
    // task has every piece it wants for the moment.
    void SetStreaming(bool streaming);
    // Drops what the task's web seeds still have queued (a seek elsewhere),
    // so that the deadlines' pieces are asked for next.
    void RestartWebSeeds(PeerTaskId task);

signals:
    void listening(int port);
    // The task checked its files and downloads now: deadlines and
    // priorities set before this may not have reached its piece picker.
    void taskDownloading(PeerTaskId task);
    // A piece passed its hash check (and is on disk).
    void pieceVerified(PeerTaskId task, int piece);
    // A piece arrived damaged; the session fetches it again.
    void pieceFailedCheck(PeerTaskId task, int piece);
    // The task stopped on an error of its own (disk, file).
    void taskFailed(PeerTaskId task, const QString &message);
    // The task left the session (Release, Shutdown), its files deleted with
    // it or not; its id means nothing from here on.
    void taskReleased(PeerTaskId task, bool dataRemoved);

private:
    Q_INVOKABLE void ReadAlerts();
    void SaveResumeDataOfRunningTasks();
    void RetryWebSeed(PeerTaskId task, const QString &url);
    void timerEvent(QTimerEvent *event) override;

    std::unique_ptr<PeerSessionPrivate> d;
    std::atomic<bool> m_alertsPending{false};
    int m_resumeTimer = -1;
    int m_resumeInterval = 15000;
};
