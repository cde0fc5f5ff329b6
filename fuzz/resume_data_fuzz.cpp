// The ".dlbt" companion beside a video is a local file that survives crashes,
// disk faults and hand edits: a task is added from it through the client's
// own peer session, one fixed seed, the companion's bytes from the fuzzer.
// Valid companions of that seed are in the corpus so that the fuzzer reaches
// past the seed check into what the session makes of the rest.
#include "download/peer/PeerSession.h"
#include "download/peer/ResumeDataFile.h"
#include "download/peer/SeedFile.h"
#include "download/peer/SeedMaker.h"
#include "fuzz/QuietLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
struct Fixture {
    QTemporaryDir folder;
    QByteArray seed;
    QString companion;
    PeerSession session;
};
Fixture *fixture = nullptr;

// The same bytes in every run, so the corpus's companions match the seed.
QByteArray lessonBytes()
{
    QByteArray bytes(40 * 16384 + 1234, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 16384) % 251);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QuietLog();
    fixture = new Fixture;
    const QString source = fixture->folder.filePath(QStringLiteral("source/lesson.mp4"));
    QDir().mkpath(fixture->folder.filePath(QStringLiteral("source")));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(lessonBytes()) < 0)
        std::abort();
    file.close();
    fixture->seed = SeedMaker::Make(source, {});
    const QString save = fixture->folder.filePath(QStringLiteral("save"));
    QDir().mkpath(save);
    fixture->companion = ResumeDataFile::PathFor(SeedFile(fixture->seed).FirstFileIn(save));
    fixture->session.Start(39700, 39709);
    if (fixture->seed.isEmpty() || !fixture->session.IsStarted())
        std::abort();
    // For making corpus entries by hand: the seed's v1 info hash.
    if (qEnvironmentVariableIsSet("VANTRO_FUZZ_PRINT_INFO_HASH")) {
        const auto hash = SeedFile(fixture->seed).Info()->info_hashes().v1;
        std::fprintf(stderr, "info hash %s\n",
                     QByteArray(hash.data(), int(hash.size())).toHex().constData());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(fixture->companion);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const QString save = fixture->folder.filePath(QStringLiteral("save"));
    const PeerTaskId task = fixture->session.AddTask(fixture->seed, save);
    if (task != 0) {
        (void)fixture->session.Progress(task);
        fixture->session.Release(task, PeerSession::ReleaseMode::KeepData);
    }
    QCoreApplication::processEvents();
    return 0;
}
