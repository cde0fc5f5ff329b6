// Downloads one seed into a folder with the client's peer layer, printing
// "done <bytes>" about every 100 ms, until the video is complete or the
// process is killed. Arguments: seed file, save folder, first port,
// download limit in bytes per second (0: none).
#include "download/peer/PeerSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 5)
        return 2;
    QFile seedFile(arguments.at(1));
    if (!seedFile.open(QIODevice::ReadOnly))
        return 3;
    const QByteArray seed = seedFile.readAll();
    const int port = arguments.at(3).toInt();

    PeerSession session;
    session.SetResumeDataInterval(300);
    session.Start(port, port + 5);
    session.SetLocalNetworkLimit(true, 0, arguments.at(4).toInt());
    const PeerTaskId task = session.AddTask(seed, arguments.at(2));
    if (task == 0)
        return 4;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const PeerTaskProgress progress = session.Progress(task);
        std::printf("done %lld\n", static_cast<long long>(progress.done));
        std::fflush(stdout);
        if (progress.complete) {
            session.Shutdown();
            app.quit();
        }
    });
    timer.start(100);
    return app.exec();
}
