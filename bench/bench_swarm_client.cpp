// One student of bench_swarm: downloads a seed with the client's peer layer
// on a loopback address of its own, prints "progress <done> <wanted>
// <fromPeers>" a few times a second and "finished <ms> <fromPeers>" once the
// lesson is complete, then keeps seeding for classmates until its standard
// input closes.
//
//   bench_swarm_client <seed file> <save folder> <address> <first port>

#include "download/peer/PeerSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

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

    // The bench closes our input when the round is over.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            session.Shutdown();
            app.quit();
        }
    });

    bool finished = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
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
