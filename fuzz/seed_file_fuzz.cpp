// A seed file as the school's server (or anyone between) delivers it: it must
// be refused or accepted without a crash, and an accepted one must never
// place its video outside the save folder.
#include "download/peer/SeedFile.h"
#include "fuzz/QuietLog.h"

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const SeedFile seed(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!seed.IsValid()) {
        (void)seed.Problem();
        return 0;
    }
    static const QString folder = QStringLiteral("/save/folder");
    const QString target = QDir::cleanPath(seed.FirstFileIn(folder));
    if (!target.startsWith(folder + QLatin1Char('/')))
        std::abort();
    (void)seed.FirstFilePath();
    return 0;
}
