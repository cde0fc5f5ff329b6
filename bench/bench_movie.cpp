// The movie's cost of reading its video through the resource handler and the
// byte pipe: time from loading to the first frame on screen and from a seek
// to the middle to the first frame after it, through the whole chain (host,
// handler, pipe, movie) against the same movie reading the file directly, in
// the same run. Then CPU seconds per minute of playback of a 720p video:
// the chain drawing on screen, the chain with its picture hidden, and
// standalone `mpv --vo=null --ao=null` on the same file.
// Run under an X display (xvfb-run) with VANTRO_AUDIO_OUTPUT=null.
// The last line is "ratio <chain/direct, first frame>".
//
//   bench_movie [rounds] [cpu seconds]      (default 9 and 20)

#include "MovieTestServer.h"
#include "player/movie/MovieHost.h"
#include "player/movie/MoviePlayer.h"
#include "player/movie/MovieVideoWidget.h"
#include "player/movie/MpvCore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString kSeekMiddle = QStringLiteral(
    "<invoke name=\"jwSeek\" returntype=\"void\"><arguments><number>%1</number></arguments></invoke>");
const QString kState = QStringLiteral("<invoke name=\"jwGetState\" returntype=\"string\"><arguments></arguments></invoke>");

// Runs the event loop until `done` holds; false after the limit. The loop
// sleeps between checks, so waiting costs no CPU of its own.
bool WaitFor(const std::function<bool()> &done, int limitMs = 60000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double CpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing
{
    double firstFrameMs = -1;
    double seekFrameMs = -1;
};

// The movie as the page uses it: flash-vars, movie bytes, the handler.
Timing MeasureChain(QWidget *page, const QString &video, double middle)
{
    Timing timing;
    MovieTestServer server;
    MovieHost host;
    host.CreateMovieWindow(page, page->size());
    host.SetResourceHandler(server.Handler());
    int frames = 0;
    QElapsedTimer clock;
    double lastFrameMs = 0;
    double firstAfter = -1;
    int before = -1;
    QObject::connect(&host, &MovieHost::videoFrameShown, [&] {
        ++frames;
        lastFrameMs = clock.nsecsElapsed() / 1e6;
        if (before >= 0 && firstAfter < 0 && host.CallFunction(kState).contains(QLatin1String("PLAYING")))
            firstAfter = lastFrameMs;
    });
    host.PutFlashVars(MovieTestServer::FlashVars(video));
    clock.start();
    host.LoadMovie(MovieTestServer::MovieBytes(120));
    if (!WaitFor([&] { return frames > 0; }))
        return timing;
    timing.firstFrameMs = lastFrameMs;
    WaitFor([&] { return host.CallFunction(kState).contains(QLatin1String("PLAYING")); });
    before = frames;
    clock.restart();
    host.CallFunction(kSeekMiddle.arg(middle));
    // The first frame drawn once the seek has landed (frames already on
    // their way when it was asked for do not count).
    if (WaitFor([&] { return firstAfter >= 0; }))
        timing.seekFrameMs = firstAfter;
    return timing;
}

// The same movie opening the file by its path.
Timing MeasureDirect(QWidget *page, const QString &video, double middle)
{
    Timing timing;
    MoviePlayer player;
    auto *widget = new MovieVideoWidget(player.Core(), page);
    widget->setGeometry(0, 0, page->width(), page->height() - 34);
    widget->show();
    int frames = 0;
    QElapsedTimer clock;
    double lastFrameMs = 0;
    double firstAfter = -1;
    int before = -1;
    QObject::connect(widget, &MovieVideoWidget::frameShown, [&] {
        ++frames;
        lastFrameMs = clock.nsecsElapsed() / 1e6;
        if (before >= 0 && firstAfter < 0 && player.State() == QLatin1String("PLAYING"))
            firstAfter = lastFrameMs;
    });
    clock.start();
    player.Load(video, 0, true);
    if (WaitFor([&] { return frames > 0; })) {
        timing.firstFrameMs = lastFrameMs;
        WaitFor([&] { return player.State() == QLatin1String("PLAYING"); });
        before = frames;
        clock.restart();
        player.Seek(middle);
        if (WaitFor([&] { return firstAfter >= 0; }))
            timing.seekFrameMs = firstAfter;
    }
    widget->ReleaseRenderer();
    delete widget;
    return timing;
}

double ChainCpuPerMinute(QWidget *page, const QString &video, int seconds, bool visible)
{
    MovieTestServer server;
    MovieHost host;
    host.CreateMovieWindow(page, page->size());
    host.SetResourceHandler(server.Handler());
    host.PutFlashVars(MovieTestServer::FlashVars(video));
    page->setVisible(visible);
    host.LoadMovie(MovieTestServer::MovieBytes(120));
    WaitFor([&] { return host.CallFunction(kState).contains(QLatin1String("PLAYING")); });
    const double start = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    WaitFor([&] { return clock.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
    const double used = CpuSeconds(RUSAGE_SELF) - start;
    page->setVisible(true);
    return used * 60.0 / (clock.elapsed() / 1000.0);
}

double StandaloneCpuPerMinute(const QString &video, int seconds)
{
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty())
        return -1;
    const double start = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(mpv, { QStringLiteral("--no-config"), QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                           QStringLiteral("--hwdec=no"), QStringLiteral("--really-quiet"),
                           QStringLiteral("--length=%1").arg(seconds), video });
    process.waitForFinished(seconds * 1000 + 60000);
    const double used = CpuSeconds(RUSAGE_CHILDREN) - start;
    return used * 60.0 / (clock.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 9;
    const int cpuSeconds = argc > 2 ? qMax(5, atoi(argv[2])) : 20;

    QTemporaryDir folder;
    const QString lesson = folder.filePath(QStringLiteral("lesson.mp4"));
    const QString large = folder.filePath(QStringLiteral("lesson720.mp4"));
    if (!MovieTestServer::MakeVideo(lesson, 60, QStringLiteral("640x360"), 800)
        || !MovieTestServer::MakeVideo(large, cpuSeconds + 10, QStringLiteral("1280x720"), 2500)) {
        std::fprintf(stderr, "ffmpeg could not make the videos\n");
        return 1;
    }

    QWidget page;
    page.resize(640, 400);
    page.setLayout(new QVBoxLayout);
    page.show();
    WaitFor([&] { return page.isVisible(); });

    QList<double> chainFirst, directFirst, chainSeek, directSeek;
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first keeps warm caches from favouring one.
        Timing direct, chain;
        if (round % 2 == 0) {
            direct = MeasureDirect(&page, lesson, 30);
            chain = MeasureChain(&page, lesson, 30);
        } else {
            chain = MeasureChain(&page, lesson, 30);
            direct = MeasureDirect(&page, lesson, 30);
        }
        if (direct.firstFrameMs < 0 || chain.firstFrameMs < 0 || direct.seekFrameMs < 0 || chain.seekFrameMs < 0) {
            std::fprintf(stderr, "round %d: no frame\n", round + 1);
            return 1;
        }
        std::printf("round %d  first frame: chain %.1f ms, direct %.1f ms   seek: chain %.1f ms, direct %.1f ms\n",
            round + 1, chain.firstFrameMs, direct.firstFrameMs, chain.seekFrameMs, direct.seekFrameMs);
        std::fflush(stdout);
        chainFirst << chain.firstFrameMs;
        directFirst << direct.firstFrameMs;
        chainSeek << chain.seekFrameMs;
        directSeek << direct.seekFrameMs;
    }
    const double firstRatio = Median(chainFirst) / Median(directFirst);
    const double seekRatio = Median(chainSeek) / Median(directSeek);
    std::printf("median first frame: chain %.1f ms, direct %.1f ms, ratio %.2f\n", Median(chainFirst),
        Median(directFirst), firstRatio);
    std::printf("median seek to middle: chain %.1f ms, direct %.1f ms, ratio %.2f\n", Median(chainSeek),
        Median(directSeek), seekRatio);

    const double shown = ChainCpuPerMinute(&page, large, cpuSeconds, true);
    const double hidden = ChainCpuPerMinute(&page, large, cpuSeconds, false);
    const double standalone = StandaloneCpuPerMinute(large, cpuSeconds);
    std::printf("cpu s per minute of 720p: chain on screen %.2f, chain hidden %.2f, standalone mpv %s\n", shown,
        hidden, standalone < 0 ? "not installed" : qPrintable(QString::number(standalone, 'f', 2)));
    std::printf("ratio %.2f\n", firstRatio);
    return 0;
}
