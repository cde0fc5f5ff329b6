// The offline readiness check's piece verification against sha1sum of the
// same files: N finished lessons of M MiB each (default 50 of 256 MiB) in a
// temporary folder, checked one at a time as the readiness tab does.
//
//   bench_readiness [lessons] [MiB] [folder]
//
// An untimed sha1sum pass first reads the files into the page cache (as far
// as they fit), then the check and sha1sum are timed. Then a 720p lesson at
// 25 frames a second plays in this process through the movie's mpv core with
// null outputs: alone for a while, then during a second check of every
// lesson; for both it prints the frames shown per second, those dropped or
// shown late, and the longest gap between ticks of a 10 ms timer on the GUI
// thread (which draws the picture in the client). Needs ffmpeg. The last
// line is "ratio <check seconds / sha1sum seconds>".
#include "download/peer/ReadinessCheck.h"
#include "download/peer/SeedMaker.h"
#include "player/movie/MovieFrameCounter.h"
#include "player/movie/MpvCore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

bool writeLesson(const QString &path, int mib, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(int(kMiB), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(block.data()), int(kMiB / 4));
    for (int i = 0; i < mib; ++i) {
        // Every MiB differs, so no two pieces hash alike.
        reinterpret_cast<quint32 *>(block.data())[i % (kMiB / 4)] ^= quint32(i + 1);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

constexpr int kVideoFps = 25;

bool makeVideo(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1280x720:rate=%1:duration=60").arg(kVideoFps),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:sample_rate=44100:duration=60"), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                  QStringLiteral("-b:v"), QStringLiteral("2500k"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), path});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return false;
    }
    return true;
}

// Playback and GUI-thread figures over one phase. The lesson loops, so the
// counters may start again from zero; a counter that went down counts from 0.
class PlaybackWatch : public QObject
{
public:
    explicit PlaybackWatch(const MpvCore *core)
        : m_core(core)
    {
        m_sampler.setInterval(100);
        QObject::connect(&m_sampler, &QTimer::timeout, this, [this] { Sample(); });
        m_ticker.setInterval(10);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, this, [this] {
            m_longestGap = qMax(m_longestGap, m_tick.restart());
        });
    }

    void Start()
    {
        m_last = MovieFrameCounter::Read(m_core);
        m_frames = m_dropped = m_delayed = 0;
        m_longestGap = 0;
        m_wall.start();
        m_tick.start();
        m_sampler.start();
        m_ticker.start();
    }

    void Stop()
    {
        Sample();
        m_seconds = m_wall.elapsed() / 1000.0;
        m_sampler.stop();
        m_ticker.stop();
    }

    QString Report() const
    {
        return QStringLiteral("%1 fps shown (lesson: %2), %3 dropped, %4 late of %5 frames in %6 s, "
                              "longest GUI tick gap %7 ms")
            .arg(m_frames / qMax(0.001, m_seconds), 0, 'f', 1)
            .arg(kVideoFps)
            .arg(m_dropped)
            .arg(m_delayed)
            .arg(m_frames)
            .arg(m_seconds, 0, 'f', 1)
            .arg(m_longestGap);
    }

    qint64 Frames() const { return m_frames; }

private:
    static qint64 Delta(qint64 now, qint64 before) { return now >= before ? now - before : qMax<qint64>(0, now); }

    void Sample()
    {
        const MovieFrameCounter::Counts now = MovieFrameCounter::Read(m_core);
        if (now.frame >= 0 && m_last.frame >= 0)
            m_frames += Delta(now.frame, m_last.frame);
        m_dropped += Delta(now.dropped, m_last.dropped) + Delta(now.decoderDropped, m_last.decoderDropped);
        m_delayed += Delta(now.delayed, m_last.delayed);
        m_last = now;
    }

    const MpvCore *m_core;
    QTimer m_sampler;
    QTimer m_ticker;
    QElapsedTimer m_wall;
    QElapsedTimer m_tick;
    MovieFrameCounter::Counts m_last;
    qint64 m_frames = 0;
    qint64 m_dropped = 0;
    qint64 m_delayed = 0;
    qint64 m_longestGap = 0;
    double m_seconds = 0;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int lessons = arguments.value(1, QStringLiteral("50")).toInt();
    const int mib = arguments.value(2, QStringLiteral("256")).toInt();
    QTemporaryDir temporary(arguments.size() > 3 ? arguments.at(3) + QStringLiteral("/bench_readiness-XXXXXX")
                                                 : QString());
    if (lessons <= 0 || mib <= 0 || !temporary.isValid()) {
        std::fprintf(stderr, "usage: bench_readiness [lessons] [MiB] [folder]\n");
        return 2;
    }
    QTextStream out(stdout);
    out << "writing " << lessons << " lessons of " << mib << " MiB into " << temporary.path() << Qt::endl;
    QStringList files;
    QList<QByteArray> seeds;
    for (int i = 0; i < lessons; ++i) {
        const QString path = temporary.filePath(QStringLiteral("lesson%1.mp4").arg(i));
        if (!writeLesson(path, mib, quint32(i + 1))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        files.append(path);
        seeds.append(SeedMaker::Make(path, {QStringLiteral("http://127.0.0.1:9/lesson.mp4")}));
    }
    const double gib = double(lessons) * mib / 1024.0;

    // sha1sum of every file, in seconds; negative when it fails.
    const auto timeSha1sum = [&files] {
        QElapsedTimer clock;
        clock.start();
        QProcess sha1sum;
        sha1sum.start(QStringLiteral("sha1sum"), files);
        if (!sha1sum.waitForFinished(-1) || sha1sum.exitCode() != 0)
            return -1.0;
        return clock.elapsed() / 1000.0;
    };
    // A first pass brings the files into the page cache as far as they fit,
    // so neither side is timed against the disk alone.
    if (timeSha1sum() < 0) {
        std::fprintf(stderr, "sha1sum failed\n");
        return 1;
    }

    ReadinessCheck check;
    // Every lesson checked one at a time, as the readiness tab does: the
    // seconds it took and how many were whole.
    const auto checkAll = [&] {
        int whole = 0;
        QElapsedTimer clock;
        clock.start();
        for (const QByteArray &seed : seeds) {
            QEventLoop loop;
            QObject::connect(&check, &ReadinessCheck::finished, &loop, [&](int verdict) {
                whole += verdict == ReadinessCheck::Whole;
                loop.quit();
            });
            check.Start(seed, temporary.path());
            loop.exec();
        }
        return qMakePair(clock.elapsed() / 1000.0, whole);
    };
    const auto alone = checkAll();
    const double checkSeconds = alone.first;
    const double sha1Seconds = timeSha1sum();

    out << "whole " << alone.second << " of " << lessons << Qt::endl;
    out << "check " << checkSeconds << " s, " << gib / checkSeconds << " GiB/s" << Qt::endl;
    out << "sha1sum " << sha1Seconds << " s, " << gib / sha1Seconds << " GiB/s" << Qt::endl;

    // Playback during the check.
    bool playbackOk = false;
    const QString video = temporary.filePath(QStringLiteral("playing.mp4"));
    if (qEnvironmentVariableIsEmpty("VANTRO_AUDIO_OUTPUT"))
        qputenv("VANTRO_AUDIO_OUTPUT", "null");
    if (!makeVideo(video)) {
        out << "playback: no test video (ffmpeg)" << Qt::endl;
    } else {
        MpvCore core;
        core.SetProperty(QStringLiteral("vo"), QStringLiteral("null"));
        core.SetProperty(QStringLiteral("loop-file"), QStringLiteral("inf"));
        bool restarted = false;
        QObject::connect(&core, &MpvCore::playbackRestarted, [&restarted] { restarted = true; });
        core.LoadFileCommand({QStringLiteral("loadfile"), video});
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (restarted && MovieFrameCounter::Read(&core).frame > kVideoFps)
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!restarted) {
            out << "playback: the lesson did not start" << Qt::endl;
        } else {
            PlaybackWatch watch(&core);
            watch.Start();
            QEventLoop wait;
            QTimer::singleShot(int(qBound(5.0, checkSeconds, 20.0) * 1000), &wait, &QEventLoop::quit);
            wait.exec();
            watch.Stop();
            out << "playback alone: " << watch.Report() << Qt::endl;
            playbackOk = watch.Frames() > 0;
            watch.Start();
            const auto during = checkAll();
            watch.Stop();
            out << "check while playing " << during.first << " s, whole " << during.second << " of " << lessons
                << Qt::endl;
            out << "playback during check: " << watch.Report() << Qt::endl;
            playbackOk = playbackOk && watch.Frames() > 0 && during.second == lessons;
        }
    }
    out << "ratio " << checkSeconds / sha1Seconds << Qt::endl;
    return alone.second == lessons && playbackOk ? 0 : 1;
}
