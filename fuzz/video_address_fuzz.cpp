// The movie asks the resource handler for any address the page's script
// gives it: reading one never fails badly, and every local path survives the
// trip through a video address.
#include "fuzz/QuietLog.h"
#include "player/VideoAddress.h"

#include <QCoreApplication>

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
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QString path;
    quint64 start = 0;
    (void)VideoAddress::Parse(text, &path, &start);

    // The same bytes as a file name: a valid one reads back unchanged.
    if (text.isEmpty() || text.contains(QChar(0)) || text.contains(QChar(0xFFFD)))
        return 0;
    path.clear();
    if (!VideoAddress::Parse(VideoAddress::ForPath(text) + QStringLiteral("?start=") + QString::number(size), &path,
                             &start)
        || path != text || start != size)
        std::abort();
    return 0;
}
