// Installs the crash report writer and then crashes, for tst_crashreport.
#include "platform/CrashReport.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    InstallCrashReportWriter();
    volatile int *nowhere = nullptr;
    if (argc > 1 && QByteArray(argv[1]) == "abort")
        std::abort();
    return *nowhere;
}
