// The hand-over port takes datagrams from anything on the machine: whatever
// arrives is read as a path or refused, and a path that was sent arrives as it was.
#include "app/SingleInstance.h"
#include "fuzz/QuietLog.h"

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
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    const QString path = SingleInstance::HandOverPath(datagram);
    if (path.contains(QChar(0)))
        std::abort();
    // A path read from a datagram goes back into the same bytes.
    if (!path.isEmpty() && path.toUtf8() != datagram)
        std::abort();
    return 0;
}
