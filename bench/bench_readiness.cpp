// The offline readiness check's piece verification against sha1sum of the
// same files: N finished lessons of M MiB each (default 50 of 256 MiB) in a
// temporary folder, checked one at a time as the readiness tab does.
//
//   bench_readiness [lessons] [MiB] [folder]
//
// An untimed sha1sum pass first reads the files into the page cache (as far
// as they fit), then the check and sha1sum are timed; the last line is
// "ratio <check seconds / sha1sum seconds>".
#include "download/peer/ReadinessCheck.h"
#include "download/peer/SeedMaker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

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
    const double checkSeconds = clock.elapsed() / 1000.0;
    const double sha1Seconds = timeSha1sum();

    out << "whole " << whole << " of " << lessons << Qt::endl;
    out << "check " << checkSeconds << " s, " << gib / checkSeconds << " GiB/s" << Qt::endl;
    out << "sha1sum " << sha1Seconds << " s, " << gib / sha1Seconds << " GiB/s" << Qt::endl;
    out << "ratio " << checkSeconds / sha1Seconds << Qt::endl;
    return whole == lessons ? 0 : 1;
}
