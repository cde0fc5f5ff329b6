// Watching a lesson while it downloads, on the demo school: a 720p lesson
// (made for streaming, and with its index at the end), nothing downloaded
// before "play", the line limited to 2 MB/s and to 20 MB/s (the client's
// download limit: nginx's per-request limit lets each small web-seed
// request start with a second's worth at once, so it would not bind).
// Reports medians of several runs: play to first frame, a seek to 80 % to
// the next frame there, the whole download while playing against a plain
// download of the same lesson, and the longest stall of the GUI thread.
//
//   xvfb-run -a env VANTRO_AUDIO_OUTPUT=null build/bin/bench_stream [MiB] [runs] [quick | faststart|index [MB/s]]
//
// "quick" is the faststart lesson at 2 MB/s only; "faststart" or "index"
// with a rate measures that lesson at that rate only (default 2).
//
// The last line is "stream first frame <ms> at 2 MB/s".

#include "shell/MainWidgetPointer.h"
#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "download/LessonStreams.h"
#include "player/PlayerPage.h"
#include "player/movie/MovieHost.h"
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

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
const QString kLesson = QStringLiteral("90001");
constexpr int kSeconds = 120;

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Runs the event loop until `done` or the timeout; false on timeout.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A 720p lesson of about `mib` MiB, padded to exactly that with a free box
// (the demo school checks the size of its large lesson).
bool makeLesson(const QString &path, int mib, bool faststart)
{
    const int kbps = int(qint64(mib) * 1024 * 1024 * 8 / 1000 / kSeconds * 9 / 10);
    QStringList arguments = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             QStringLiteral("testsrc2=size=1280x720:rate=25:duration=%1").arg(kSeconds),
                             "-c:v", "libx264", "-preset", "ultrafast", "-b:v", QStringLiteral("%1k").arg(kbps),
                             "-maxrate", QStringLiteral("%1k").arg(kbps), "-bufsize", QStringLiteral("%1k").arg(kbps)};
    if (faststart)
        arguments << "-movflags" << "+faststart";
    arguments << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(900000) || ffmpeg.exitCode() != 0)
        return false;
    QFile file(path);
    const qint64 wanted = qint64(mib) * 1024 * 1024;
    if (!file.open(QIODevice::Append) || file.size() + 16 > wanted)
        return false;
    QByteArray box(16, '\0');
    qToBigEndian<quint32>(1, box.data());
    box.replace(4, 4, "free");
    qToBigEndian<quint64>(quint64(wanted - file.size()), box.data() + 8);
    file.write(box);
    file.write(QByteArray(int(wanted - file.size()), '\0'));
    return file.size() == wanted;
}

struct Run
{
    double firstFrameMs = -1;
    double seekMs = -1;
    double wholeSeconds = -1;
    double stallMs = 0;
};

class Bench
{
public:
    Bench(DemoServer &server, const QString &videoFolder)
        : m_server(server)
        , m_videoFolder(videoFolder)
    {
    }

    void Reset()
    {
        DownloadQueue::Instance()->DeleteTask(kLesson);
        QSqlDatabase db = DefaultConnection();
        OpenCurrentUserDatabase(db);
        QSqlQuery(db).exec("delete from VideoList");
        QDir(m_videoFolder).removeRecursively();
    }

    static bool Complete()
    {
        QVariantList rows;
        SelectVideos("where id = :id", {"status"}, rows, {{":id", kLesson}});
        return !rows.isEmpty() && rows.first().toMap().value("status").toInt() == VideoStatus::Complete;
    }

    double Plain(int rate)
    {
        Reset();
        DownloadQueue::Instance()->SetSpeedLimit(0, rate);
        QElapsedTimer clock;
        clock.start();
        DownloadQueue::Instance()->AddDownload(kLesson, "big");
        if (!waitFor(Complete, 1800000))
            return -1;
        return clock.elapsed() / 1000.0;
    }

    Run Stream(PlayerPage *page, int rate)
    {
        Reset();
        DownloadQueue::Instance()->SetSpeedLimit(0, rate);
        Run run;
        // The GUI thread's longest gap between 10 ms ticks.
        QElapsedTimer tick;
        tick.start();
        QTimer stall;
        QObject::connect(&stall, &QTimer::timeout, [&] {
            run.stallMs = std::max(run.stallMs, double(tick.elapsed()) - 10);
            tick.restart();
        });
        stall.start(10);
        int frames = 0;
        const auto connection =
            QObject::connect(page->Host(), &MovieHost::videoFrameShown, [&frames] { ++frames; });
        QElapsedTimer clock;
        clock.start();
        page->PlayVideo(kLesson);
        if (waitFor([&] { return frames > 0; }, 120000))
            run.firstFrameMs = clock.nsecsElapsed() / 1e6;
        const int target = kSeconds * 8 / 10;
        if (run.firstFrameMs >= 0) {
            waitFor([] { return false; }, 1000);
            clock.restart();
            page->Seek(target);
            if (waitFor([&] { return page->GetPosition() >= target; }, 120000)) {
                frames = 0;
                if (waitFor([&] { return frames > 0; }, 120000))
                    run.seekMs = clock.nsecsElapsed() / 1e6;
            }
        }
        if (waitFor(Complete, 1800000))
            run.wholeSeconds = (clock.elapsed() + run.firstFrameMs) / 1000.0;
        QObject::disconnect(connection);
        page->Stop();
        return run;
    }

private:
    DemoServer &m_server;
    QString m_videoFolder;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int mib = argc > 1 ? QString(argv[1]).toInt() : 256;
    const int runs = argc > 2 ? QString(argv[2]).toInt() : 3;
    // "quick": the faststart lesson at 2 MB/s only.
    const QString only = argc > 3 ? QString(argv[3]) : QString();
    const bool quick = only == QLatin1String("quick");
    const bool onlyLayout = only == QLatin1String("faststart") || only == QLatin1String("index");
    const int onlyRate = (argc > 4 ? QString(argv[4]).toInt() : 2) * 1000000;
    TestEnvironment environment;
    double firstFrameAt2 = -1;
    for (const bool faststart : {true, false}) {
        if ((quick && !faststart) || (onlyLayout && faststart != (only == QLatin1String("faststart"))))
            continue;
        QTemporaryDir content;
        QDir().mkpath(content.filePath("www/video"));
        print(QStringLiteral("making a %1 MiB 720p lesson (%2)").arg(mib).arg(faststart ? "faststart" : "index at the end"));
        if (!makeLesson(content.filePath("www/video/" + kLesson + ".mp4"), mib, faststart)) {
            print("ffmpeg could not make the lesson");
            return 1;
        }
        DemoServer server(content.path());
        if (!server.start({"--big-video", QString::number(mib)})) {
            print("demo server: " + server.errorText());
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

        QWidget main;
        main.resize(1280, 760);
        auto *layout = new QVBoxLayout(&main);
        auto *page = new PlayerPage(&main);
        layout->addWidget(page);
        SetMainWidget(&main);
        main.show();
        Bench bench(server, videoFolder);
        for (const int rate : {2000000, 20000000}) {
            if ((quick && rate != 2000000) || (onlyLayout && rate != onlyRate))
                continue;
            QVector<double> first, seek, whole, stall, plain;
            for (int i = 0; i < runs; ++i) {
                const Run run = bench.Stream(page, rate);
                first << run.firstFrameMs;
                seek << run.seekMs;
                whole << run.wholeSeconds;
                stall << run.stallMs;
                plain << bench.Plain(rate);
                print(QStringLiteral("  run %1: first frame %2 ms, seek %3 ms, whole %4 s (plain %5 s), stall %6 ms")
                          .arg(i + 1)
                          .arg(run.firstFrameMs, 0, 'f', 0)
                          .arg(run.seekMs, 0, 'f', 0)
                          .arg(run.wholeSeconds, 0, 'f', 1)
                          .arg(plain.last(), 0, 'f', 1)
                          .arg(run.stallMs, 0, 'f', 0));
            }
            const double ratio = median(plain) > 0 ? median(whole) / median(plain) : -1;
            print(QStringLiteral("%1, %2 MB/s: first frame %3 ms, seek to 80 % %4 ms, whole download while playing "
                                 "%5 s vs plain %6 s (%7x), longest GUI stall %8 ms")
                      .arg(faststart ? "faststart" : "index at the end")
                      .arg(rate / 1000000)
                      .arg(median(first), 0, 'f', 0)
                      .arg(median(seek), 0, 'f', 0)
                      .arg(median(whole), 0, 'f', 1)
                      .arg(median(plain), 0, 'f', 1)
                      .arg(ratio, 0, 'f', 2)
                      .arg(median(stall), 0, 'f', 0));
            if (faststart && rate == 2000000)
                firstFrameAt2 = median(first);
        }
        bench.Reset();
        SetMainWidget(nullptr);
    }
    print(QStringLiteral("stream first frame %1 at 2 MB/s").arg(firstFrameAt2, 0, 'f', 0));
    return 0;
}
