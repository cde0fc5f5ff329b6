/*
 * Test double that serves resources to MovieHost through the callback returned by Handler. The
 * callback records every requested address and may refuse it through a predicate set with
 * SetRefusal. It serves the skin resource inline, and streams local video files on worker threads;
 * those files are addressed by the hex-encoded path that FileAddress builds. Server and callbacks
 * share one State, and the destructor joins the worker threads. Static helpers build flash
 * variables and movie descriptor bytes, and generate test videos with ffmpeg.
 */
#include "MovieTestServer.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// The mutex guards addresses, workers and refuse; the two counters are atomics read without the
// lock.
struct MovieTestServer::State
{
    mutable std::mutex mutex;
    QStringList addresses;
    std::vector<std::thread> workers;
    std::function<bool(const QString &)> refuse;
    std::atomic<int> active { 0 };
    std::atomic<int> finished { 0 };
};

namespace {

const QString kVideoPrefix = QStringLiteral("http://VIDEOPATH/");

// Runs on a worker thread. If opening or seeking fails, or start is at or past the end, nothing is
// written but the counters still move. Reading stops at end of file or when Write returns false.
// Example: a 150000-byte file from start 0 goes out as 65536, 65536 and 18928 bytes.
void Send(const QString &path, qint64 start, MovieStreamPtr stream, std::atomic<int> *active,
    std::atomic<int> *finished)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && start < file.size() && file.seek(start)) {
        stream->SetTotalLength(file.size());
        QByteArray chunk(65536, '\0');
        for (;;) {
            const qint64 count = file.read(chunk.data(), chunk.size());
            if (count <= 0 || !stream->Write(chunk.constData(), count))
                break;
        }
    }
    // The stream reference is dropped before active falls, so a test that sees zero active
    // transfers knows no worker still holds a stream.
    stream.reset();
    --*active;
    ++*finished;
}

} // namespace

MovieTestServer::MovieTestServer()
    : m_state(std::make_shared<State>())
{
}

MovieTestServer::~MovieTestServer()
{
    // Threads are swapped out under the lock and joined outside it, so a handler call needing the
    // mutex is not blocked during the join.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        workers.swap(m_state->workers);
    }
    for (std::thread &worker : workers)
        worker.join();
}

MovieHost::ResourceHandler MovieTestServer::Handler()
{
    std::shared_ptr<State> state = m_state;
    // Capturing the shared_ptr keeps State alive as long as any copy of the handler exists.
    return [state](const QString &address, const MovieStreamPtr &stream) {
        std::function<bool(const QString &)> refuse;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->addresses.append(address);
            // The predicate is copied under the lock and called after release, so it may call
            // Addresses or SetRefusal without deadlock.
            refuse = state->refuse;
        }
        if (refuse && refuse(address))
            return MovieHost::ResourceResult::Failed;
        if (address.compare(QLatin1String(MovieHost::SkinAddress), Qt::CaseInsensitive) == 0) {
            QFile skin(QString::fromLatin1(MovieHost::SkinResource));
            if (!skin.open(QIODevice::ReadOnly))
                return MovieHost::ResourceResult::Failed;
            const QByteArray bytes = skin.readAll();
            stream->Write(bytes.constData(), bytes.size());
            return MovieHost::ResourceResult::Done;
        }
        if (!address.startsWith(kVideoPrefix, Qt::CaseInsensitive))
            return MovieHost::ResourceResult::Failed;
        // Example: FileAddress("/a") gives the prefix plus "2f61"; here the prefix is stripped and
        // fromHex turns "2f61" back into "/a". A missing start parameter yields 0.
        const QUrl url(address.mid(kVideoPrefix.size()), QUrl::StrictMode);
        const qint64 start = QUrlQuery(url).queryItemValue(QStringLiteral("start")).toLongLong();
        const QString path = QString::fromLocal8Bit(QByteArray::fromHex(url.path().toLocal8Bit()));
        if (!QFile::exists(path))
            return MovieHost::ResourceResult::Failed;
        // Counted before the thread starts, so ActiveTransfers never misses a transfer that Send
        // has yet to finish.
        ++state->active;
        std::lock_guard<std::mutex> lock(state->mutex);
        state->workers.emplace_back(Send, path, start, stream, &state->active, &state->finished);
        return MovieHost::ResourceResult::Asynchronous;
    };
}

void MovieTestServer::SetRefusal(std::function<bool(const QString &)> refuse)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->refuse = std::move(refuse);
}

QStringList MovieTestServer::Addresses() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->addresses;
}

int MovieTestServer::ActiveTransfers() const
{
    return m_state->active;
}

int MovieTestServer::FinishedTransfers() const
{
    return m_state->finished;
}

QString MovieTestServer::FileAddress(const QString &path)
{
    // Hex encoding keeps slashes, spaces and non-ASCII characters out of the URL path.
    return kVideoPrefix + QString::fromLatin1(path.toLocal8Bit().toHex());
}

QString MovieTestServer::FlashVars(const QString &path, int startSeconds, const QString &nickName, bool autostart)
{
    return QStringLiteral("skin=http://skin.swf&allowFullScreen=true&autostart=%1&flashplayer=FLVPlayer.swf"
                          "&seektype=full&%2=%3&nickname=%4&seekheader=false&file=%5")
        .arg(autostart ? QStringLiteral("true") : QStringLiteral("false"), QLatin1String(MovieHost::StartPositionVar))
        .arg(startSeconds)
        .arg(nickName, FileAddress(path));
}

QByteArray MovieTestServer::MovieBytes(int readAheadSeconds)
{
    // The read-ahead value is the only variable part of the descriptor.
    return "VANTRO-MOVIE 1\nreadahead-seconds=" + QByteArray::number(readAheadSeconds) + "\ncontrols-hide-delay=500\n";
}

bool MovieTestServer::MakeVideo(const QString &path, int seconds, const QString &size, int bitRateKbit)
{
    QProcess ffmpeg;
    // Merged channels let readAll report ffmpeg's error output on failure.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=%1:rate=10:duration=%2").arg(size).arg(seconds), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=22050:duration=%1").arg(seconds), QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"),
            QStringLiteral("10"), QStringLiteral("-b:v"), QStringLiteral("%1k").arg(bitRateKbit),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("32k"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
            path });
    // Fails on a timeout after 120 seconds as well as on a non-zero exit code.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg failed:" << ffmpeg.readAll();
        return false;
    }
    return true;
}
