// One student of bench_swarm: downloads a seed with the client's peer layer
// on a loopback address of its own, prints "progress <done> <wanted>
// <fromPeers>" a few times a second and "finished <ms> <fromPeers>" once the
// lesson is complete, then keeps seeding for classmates until its standard
// input closes.
//
//   bench_swarm_client <seed file> <save folder> <address> <first port> [stream <bytes/s>]
//
// With "stream" the student watches while downloading: a LessonStream
// serves a reader that goes through the lesson from its start at the given
// rate (the movie's), as the player's worker would, and "first <ms>" is
// printed when its first bytes came.

#include "download/LessonStream.h"
#include "download/peer/PeerSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {
// Reads the lesson from its start no faster than `rate` bytes per second.
class PacedReader
{
public:
    PacedReader(std::shared_ptr<LessonStreamReader> reader, qint64 rate)
        : m_reader(std::move(reader))
    {
        m_thread = std::thread([this, rate] {
            const auto start = std::chrono::steady_clock::now();
            qint64 offset = 0;
            while (!m_stop) {
                QByteArray bytes;
                const auto result = m_reader->Read(offset, 256 * 1024, &bytes, [this] { return bool(m_stop); });
                if (result != LessonStreamReader::Result::Data)
                    break;
                if (offset == 0)
                    m_firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
                offset += bytes.size();
                // Playback starts with the first bytes and runs at the movie's rate.
                const auto due = start + std::chrono::milliseconds(m_firstMs + offset * 1000 / qMax<qint64>(1, rate));
                while (!m_stop && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PacedReader()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 FirstMs() const { return m_firstMs; }

private:
    std::shared_ptr<LessonStreamReader> m_reader;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_firstMs{-1};
};
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 5) {
        std::fprintf(stderr, "usage: bench_swarm_client SEED FOLDER ADDRESS PORT\n");
        return 2;
    }
    QFile seedFile(arguments.at(1));
    if (!seedFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the seed\n");
        return 3;
    }
    const QByteArray seed = seedFile.readAll();
    const int port = arguments.at(4).toInt();
    QElapsedTimer clock;
    clock.start();

    PeerSession session;
    session.SetNetworkAddress(arguments.at(3));
    session.Start(port, port + 50);
    const PeerTaskId task = session.AddTask(seed, arguments.at(2));
    if (task == 0) {
        std::fprintf(stderr, "the session refused the seed\n");
        return 4;
    }

    std::unique_ptr<LessonStream> stream;
    std::unique_ptr<PacedReader> watcher;
    if (arguments.value(5) == QLatin1String("stream")) {
        stream = std::make_unique<LessonStream>(QStringLiteral("bench"));
        stream->Attach(&session, task);
        watcher = std::make_unique<PacedReader>(stream->Reader(), arguments.value(6).toLongLong());
    }

    // The bench closes our input when the round is over.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            watcher.reset();
            stream.reset();
            session.Shutdown();
            app.quit();
        }
    });

    bool finished = false;
    bool firstShown = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (watcher && !firstShown && watcher->FirstMs() >= 0) {
            firstShown = true;
            std::printf("first %lld\n", static_cast<long long>(watcher->FirstMs()));
        }
        const PeerTaskProgress progress = session.Progress(task);
        if (!finished && progress.complete) {
            finished = true;
            std::printf("finished %lld %lld\n", static_cast<long long>(clock.elapsed()),
                        static_cast<long long>(progress.fromPeers));
        } else if (!finished) {
            std::printf("progress %lld %lld %lld\n", static_cast<long long>(progress.done),
                        static_cast<long long>(progress.wanted), static_cast<long long>(progress.fromPeers));
        }
        std::fflush(stdout);
    });
    timer.start(100);
    return app.exec();
}
