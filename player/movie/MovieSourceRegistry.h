#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct mpv_handle;
class MoviePipe;
struct MovieSource;

// The "vantro-movie://" addresses that mpv reads through our byte pipes.
// mpv calls the stream functions on its own threads; a transfer at a new
// offset is opened on the GUI thread (where the resource handler lives)
// while the reading thread waits, and a cancel from mpv ends that wait.
class MovieSourceRegistry
{
public:
    using TransferOpener = std::function<std::shared_ptr<MoviePipe>(qint64 offset)>;

    static const char *Protocol();

    MovieSourceRegistry(mpv_handle *handle, QObject *guiContext);
    ~MovieSourceRegistry();

    QString Add(TransferOpener opener, std::shared_ptr<MoviePipe> first);
    void Remove(const QString &address);
    // No more transfers are asked for; every waiting reader gives up.
    void Shutdown();

    // Used by the stream functions.
    std::shared_ptr<MovieSource> Find(const QString &address);
    std::shared_ptr<MoviePipe> OpenTransfer(const std::shared_ptr<MovieSource> &source, qint64 offset,
        const std::function<bool()> &cancelled);

private:
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<MovieSource>> m_sources;
    QObject *m_context;
    int m_nextId = 1;
    bool m_shutdown = false;
};
