// Installs the crash report writer and then crashes, for tst_crashreport;
// with "abandon-segment" it plays a client killed while it held the
// single-instance segment, for tst_singleinstance.
#include "platform/CrashReport.h"

#include <QCoreApplication>
#include <QSharedMemory>

#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "abandon-segment") {
        QSharedMemory segment(QStringLiteral("vantro_player"));
        if (segment.attach(QSharedMemory::ReadOnly)) // an earlier abandoned one
            segment.detach();
        if (!segment.create(1))
            return 1;
        std::raise(SIGKILL); // no chance to detach: the segment stays behind
    }
    InstallCrashReportWriter();
    volatile int *nowhere = nullptr;
    if (argc > 1 && QByteArray(argv[1]) == "abort")
        std::abort();
    return *nowhere;
}
