// A class fetching one lesson together: the demo school server with its
// tracker and a capped uplink, one large lesson. First one student alone,
// then N students starting together, each its own process, data folder,
// loopback address and download engine (bench_swarm_client). Prints the
// single student's time, the time of the last of N, the bytes the school's
// file server sent divided by the lesson's size and each student's share
// from classmates; the last line is "egress <school bytes / lesson size>".
// With `streaming` students, that many of the class watch while they
// download (from the start, at the pace of a movie of `seconds`), the rest
// only download; each watcher's wait for its first bytes is printed too.
//
//   bench_swarm [peers] [MiB] [uplink bytes/s] [uplink connections] [streaming] [seconds]
//   (defaults 8, 128, 4000000, 2, 0, 120)

#include "tests/support/DemoServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
const QString kLesson = QStringLiteral("90001");
constexpr int kRoundTimeoutMs = 30 * 60 * 1000;

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The server makes its demo lessons in the background at first start; that
// work must not run beside the measurements.
bool waitUntilReady(const DemoServer &server, qint64 lessonBytes)
{
    const QString video = server.contentDir() + "/www/video/" + kLesson + ".mp4";
    const QString seeds = server.contentDir() + "/www/seed";
    QElapsedTimer clock;
    clock.start();
    int last = -1;
    QElapsedTimer unchanged;
    unchanged.start();
    while (clock.elapsed() < 600000) {
        const int count = QDir(seeds).entryList(QDir::Files).size();
        if (count != last) {
            last = count;
            unchanged.restart();
        } else if (unchanged.elapsed() > 3000 && QFileInfo(video).size() == lessonBytes
                   && QFileInfo::exists(seeds + "/" + kLesson + ".torrent")) {
            return true;
        }
        QThread::msleep(200);
    }
    return false;
}

struct Student
{
    std::unique_ptr<QProcess> process;
    std::unique_ptr<QTemporaryDir> folder;
    QString address;
    QByteArray pending;
    qint64 finishedMs = -1;
    qint64 fromPeers = 0;
    qint64 firstMs = -1;
    bool streams = false;
};

struct Round
{
    qint64 lastMs = -1;
    qint64 schoolBytes = 0;
    std::vector<std::unique_ptr<Student>> students;
    bool complete = false;
};

// Starts `count` students together and waits until every one has the lesson.
Round runRound(const DemoServer &server, int count, int firstAddress, int streaming = 0, qint64 movieRate = 0)
{
    Round round;
    const QString seed = server.contentDir() + "/www/seed/" + kLesson + ".torrent";
    const QString client = QCoreApplication::applicationDirPath() + "/bench_swarm_client";
    const qint64 schoolBefore = server.videoBytesServed(kLesson);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        auto student = std::make_unique<Student>();
        student->folder = std::make_unique<QTemporaryDir>();
        student->address = QStringLiteral("127.0.0.%1").arg(firstAddress + i);
        student->process = std::make_unique<QProcess>();
        student->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Student *raw = student.get();
        QObject::connect(raw->process.get(), &QProcess::readyReadStandardOutput, [raw, &clock] {
            raw->pending += raw->process->readAllStandardOutput();
            int end;
            while ((end = raw->pending.indexOf('\n')) >= 0) {
                const QList<QByteArray> words = raw->pending.left(end).split(' ');
                raw->pending.remove(0, end + 1);
                if (words.value(0) == "first")
                    raw->firstMs = words.value(1).toLongLong();
                if (words.value(0) == "finished" && raw->finishedMs < 0) {
                    raw->finishedMs = clock.elapsed();
                    raw->fromPeers = words.value(2).toLongLong();
                }
            }
        });
        QStringList clientArguments = {seed, student->folder->path(), student->address,
                                       QString::number(48000 + 100 * (firstAddress + i) % 16000)};
        // Every other student watches, so watchers and downloaders start alike.
        const int rank = i % 2 == 0 ? i / 2 : (count + 1) / 2 + i / 2;
        student->streams = rank < streaming;
        if (student->streams)
            clientArguments << QStringLiteral("stream") << QString::number(movieRate);
        student->process->start(client, clientArguments);
        round.students.push_back(std::move(student));
    }
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        bool all = true;
        for (const auto &student : round.students) {
            if (student->finishedMs < 0)
                all = false;
            if (student->process->state() == QProcess::NotRunning && student->finishedMs < 0) {
                print("a student's engine ended early: " + student->address);
                loop.quit();
                return;
            }
        }
        if (all) {
            round.complete = true;
            loop.quit();
        } else if (clock.elapsed() > kRoundTimeoutMs) {
            print("the round did not finish in time");
            loop.quit();
        }
    });
    check.start(50);
    loop.exec();
    for (const auto &student : round.students)
        round.lastMs = qMax(round.lastMs, student->finishedMs);
    // Everyone stops together: the finished ones seeded for the others.
    for (const auto &student : round.students)
        student->process->closeWriteChannel();
    for (const auto &student : round.students) {
        if (!student->process->waitForFinished(30000))
            student->process->kill();
    }
    round.schoolBytes = server.videoBytesServed(kLesson) - schoolBefore;
    return round;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int peers = qMax(1, arguments.value(1, "8").toInt());
    const int mib = qMax(1, arguments.value(2, "128").toInt());
    const qint64 uplink = qMax<qint64>(1, arguments.value(3, "4000000").toLongLong());
    const int connections = qMax(1, arguments.value(4, "2").toInt());
    const int streaming = qBound(0, arguments.value(5, "0").toInt(), peers);
    const int seconds = qMax(1, arguments.value(6, "120").toInt());
    const qint64 lessonBytes = qint64(mib) * 1024 * 1024;

    // Kept between runs: the demo school is made once, not at every run.
    DemoServer server(QStringLiteral(VANTRO_BINARY_DIR "/bench-swarm-content"));
    print(QStringLiteral("starting the demo school server: a %1 MiB lesson, uplink %2 bytes/s over %3 downloads")
              .arg(mib)
              .arg(uplink)
              .arg(connections));
    if (!server.start({"--big-video", QString::number(mib), "--uplink", QString::number(uplink),
                       "--uplink-connections", QString::number(connections)},
                      600000)) {
        print("demo server did not start: " + server.errorText());
        return 1;
    }
    if (server.announceUrl().isEmpty()) {
        print("the demo server runs no tracker");
        return 1;
    }
    if (!waitUntilReady(server, lessonBytes)) {
        print("the server did not make the lesson");
        return 1;
    }

    const Round single = runRound(server, 1, 2);
    if (!single.complete)
        return 1;
    // nginx grants every request a second of its rate up front, so the
    // school's rate as a student sees it is printed beside the cap.
    print(QStringLiteral("single student: %1 s, school sent %2 of the lesson at %3 MB/s")
              .arg(single.lastMs / 1000.0, 0, 'f', 1)
              .arg(double(single.schoolBytes) / lessonBytes, 0, 'f', 2)
              .arg(single.lastMs > 0 ? single.schoolBytes / (single.lastMs / 1000.0) / 1e6 : 0, 0, 'f', 2));

    const Round klass = runRound(server, peers, 10, streaming, lessonBytes / seconds);
    if (!klass.complete)
        return 1;
    for (size_t i = 0; i < klass.students.size(); ++i) {
        const Student &student = *klass.students[i];
        print(QStringLiteral("student %1 (%2): %3 s, %4% from classmates%5")
                  .arg(i + 1)
                  .arg(student.address)
                  .arg(student.finishedMs / 1000.0, 0, 'f', 1)
                  .arg(100.0 * student.fromPeers / lessonBytes, 0, 'f', 0)
                  .arg(student.streams ? QStringLiteral(", watching, first bytes after %1 ms").arg(student.firstMs)
                                       : QString()));
    }
    const double egress = double(klass.schoolBytes) / lessonBytes;
    print(QStringLiteral("%1 students (%5 watching while downloading): last %2 s (%3 of the single student's "
                         "time), school sent %4 of the lesson")
              .arg(peers)
              .arg(klass.lastMs / 1000.0, 0, 'f', 1)
              .arg(single.lastMs > 0 ? double(klass.lastMs) / single.lastMs : 0, 0, 'f', 2)
              .arg(egress, 0, 'f', 2)
              .arg(streaming));
    print(QStringLiteral("egress %1").arg(egress, 0, 'f', 2));
    return 0;
}
