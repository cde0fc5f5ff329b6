// Downloads a large lesson from the demo school server through the download
// engine and with curl, from the same server in the same run: once with the
// server limiting each connection to 20 MB/s (a student's link) and once
// unlimited on loopback. Prints both throughputs, the ratios and the
// engine's CPU seconds per GiB; the last line is "ratio <unlimited engine/curl>".
//
//   bench_download [MiB]      (default 256)

#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "net/ReplyEnvelope.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {
const QString kBigVideo = QStringLiteral("90001");
constexpr double kMB = 1000.0 * 1000.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

struct Measure
{
    qint64 bytes = 0;
    double seconds = 0;
    double cpu = 0;
    double rate() const { return seconds > 0 ? bytes / seconds / kMB : 0; }
};

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

Measure downloadWithCurl(const QString &url, const QString &target)
{
    QFile::remove(target);
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start("curl", {"-s", "-f", "-o", target, url});
    curl.waitForFinished(-1);
    Measure measure;
    measure.seconds = clock.nsecsElapsed() / 1e9;
    measure.bytes = QFileInfo(target).size();
    if (curl.exitCode() != 0)
        print(QStringLiteral("curl failed with %1").arg(curl.exitCode()));
    QFile::remove(target);
    return measure;
}

void waitUntilSettled(const QString &folder)
{
    QElapsedTimer clock;
    clock.start();
    int last = -1;
    QElapsedTimer unchanged;
    unchanged.start();
    while (clock.elapsed() < 300000) {
        const int count = QDir(folder).entryList(QDir::Files).size();
        if (count != last) {
            last = count;
            unchanged.restart();
        } else if (unchanged.elapsed() > 3000) {
            return;
        }
        QThread::msleep(200);
    }
}

Measure best(const Measure &a, const Measure &b)
{
    return a.rate() >= b.rate() ? a : b;
}

Measure downloadWithEngine(const QString &videoFolder, int pollMs)
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery(db).exec("delete from VideoList");
    QDir(videoFolder).removeRecursively();

    Measure measure;
    DownloadQueue queue;
    QEventLoop loop;
    QObject::connect(&queue, &DownloadQueue::updateItem, &loop, [&](const QString &videoId, const QVariant &property) {
        if (videoId == kBigVideo && property.toMap().value("status").toInt() == VideoStatus::Complete)
            loop.quit();
        if (videoId == kBigVideo && property.toMap().value("status").toInt() == VideoStatus::TaskFailed)
            loop.quit();
    });
    // The queue polls once a second; polling often here only sharpens the
    // moment the end is seen.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &queue, &DownloadQueue::RefreshProgress);
    poll.start(pollMs);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    queue.AddDownload(kBigVideo, "big");
    loop.exec();
    measure.seconds = clock.nsecsElapsed() / 1e9;
    measure.cpu = cpuSeconds() - cpuBefore;
    const QString path = queue.GetVideoPath(kBigVideo);
    measure.bytes = QFileInfo(path).size();
    QVariantList rows;
    SelectVideos("where id = :id", {"status"}, rows, {{":id", kBigVideo}});
    if (rows.isEmpty() || rows.first().toMap().value("status").toInt() != VideoStatus::Complete) {
        print("engine download did not complete");
        measure.bytes = 0;
    }
    return measure;
}
} // namespace

int main(int argc, char **argv)
{
    // The engine's log lines would drown the figures.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 256;

    TestEnvironment environment;
    // Kept between runs: the demo school is made once, not at every run.
    DemoServer server(QStringLiteral(VANTRO_BINARY_DIR "/bench-content"));
    print(QStringLiteral("starting the demo school server with a %1 MiB lesson").arg(mib));
    if (!server.start({"--big-video", QString::number(mib)}, 300000)) {
        print("demo server did not start: " + server.errorText());
        return 1;
    }
    qputenv("VANTRO_SERVER", server.baseUrl().toUtf8());
    TestEnvironment::UseUser(server.student().code);
    SetAppValue(ValueNames::kPassword, server.student().password);
    InitDefaultSettings();
    const QString videoFolder = environment.path("videos");
    SetAppValue(ValueNames::kCachePath, videoFolder);
    SetUserValue(ValueNames::kCachePath, videoFolder);
    SaveClassList(ClientCall(server.baseUrl(), "GetClassList").value("Data"));
    const QString videoUrl = server.filesBaseUrl() + "video/" + kBigVideo + ".mp4";
    const QString curlTarget = environment.path("curl.bin");

    // The server makes its demo lessons in the background at first start;
    // that work must not run beside the measurements.
    waitUntilSettled(server.contentDir() + "/www/seed");
    // The server makes the lesson on first demand; it must exist before any clock runs.
    if (ReplyCode(ClientCall(server.baseUrl(), "GetVideo", {{"vid", kBigVideo}})) != "200") {
        print("the server cannot provide the lesson");
        return 1;
    }

    struct Mode
    {
        const char *name;
        qint64 rate;
        int rounds;
        int pollMs;
    };
    double unlimitedRatio = 0;
    // Loopback runs are short and the machine is shared: the best of three
    // rounds of each side stands for it.
    for (const Mode &mode : {Mode{"throttled 20 MB/s per connection", 20000000, 1, 100},
                             Mode{"unlimited loopback", 0, 3, 10}}) {
        if (!server.setVideoLimits(mode.rate)) {
            print("cannot set the server's rate");
            return 1;
        }
        // Warm the server's page cache so that neither side pays for it.
        downloadWithCurl(videoUrl, curlTarget);
        Measure curl;
        Measure engine;
        for (int round = 0; round < mode.rounds; ++round) {
            curl = best(curl, downloadWithCurl(videoUrl, curlTarget));
            engine = best(engine, downloadWithEngine(videoFolder, mode.pollMs));
        }
        const double ratio = curl.rate() > 0 ? engine.rate() / curl.rate() : 0;
        print(QStringLiteral("%1: curl %2 MB/s (%3 s), engine %4 MB/s (%5 s), ratio %6, engine CPU %7 s/GiB")
                  .arg(QLatin1String(mode.name))
                  .arg(curl.rate(), 0, 'f', 1)
                  .arg(curl.seconds, 0, 'f', 2)
                  .arg(engine.rate(), 0, 'f', 1)
                  .arg(engine.seconds, 0, 'f', 2)
                  .arg(ratio, 0, 'f', 3)
                  .arg(engine.bytes > 0 ? engine.cpu / (engine.bytes / kGiB) : 0, 0, 'f', 2));
        if (mode.rate == 0)
            unlimitedRatio = ratio;
    }
    print(QStringLiteral("ratio %1").arg(unlimitedRatio, 0, 'f', 3));
    return 0;
}
