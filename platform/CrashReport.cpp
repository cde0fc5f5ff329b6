/*
 * Writes a crash report from inside a fatal-signal handler. InstallCrashReportWriter must run
 * first: it fixes the report's paths in static buffers, makes the first backtrace call in advance,
 * and installs one handler for all listed signals. The handler writes the signal, the faulting
 * address and the stack frames with raw file calls, then lets the signal take its default course.
 */
#include "platform/CrashReport.h"

#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Prepared before any crash: the handler may not allocate.
char g_directory[4096];
// When a path's local encoding is longer than the buffer, copyPath truncates it.
char g_file[4096];

// Each of these signals gets the same handler, and its action falls back to the default after the
// first delivery.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeText(int fd, const char *text)
{
    // A short or failed write is ignored, since the report is written on a best-effort basis.
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
}

void writeNumber(int fd, unsigned long long value, int base)
{
    char digits[32];
    int length = 0;
    do {
        // Digits come out least significant first and are reversed below. For example, 255 in base
        // 16 gives "ff", and 0 still gives "0" because the loop body runs once.
        const int digit = int(value % unsigned(base));
        digits[length++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= unsigned(base);
    } while (value && length < int(sizeof digits));
    char text[34];
    int position = 0;
    while (length)
        text[position++] = digits[--length];
    text[position] = '\0';
    writeText(fd, text);
}

void onFatalSignal(int signalNumber, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    // The folder may not exist yet. When mkdir fails, for instance because the folder is already
    // there, open still decides whether a report is written.
    mkdir(g_directory, 0755);
    // O_TRUNC makes each crash replace the previous report.
    const int fd = open(g_file, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeText(fd, "signal ");
        writeNumber(fd, static_cast<unsigned long long>(signalNumber), 10);
        writeText(fd, " (");
        writeText(fd, strsignal(signalNumber));
        writeText(fd, ")\naddress 0x");
        writeNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
        writeText(fd, "\nbacktrace:\n");
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    errno = savedErrno;
    // SA_RESETHAND restored the default action: raising again ends the process
    // the way the signal would have, core file included.
    raise(signalNumber);
}

void copyPath(char *target, size_t size, const QString &path)
{
    const QByteArray bytes = path.toLocal8Bit();
    // One byte is kept for the terminating NUL, so a 4096-byte buffer holds at most 4095 bytes of
    // the path.
    const size_t length = qMin(size - 1, size_t(bytes.size()));
    memcpy(target, bytes.constData(), length);
    target[length] = '\0';
}
} // namespace

QString CrashReportPath()
{
    // Without an application object, the file name falls back to a fixed name.
    const QString program = QCoreApplication::instance()
        ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
        : QStringLiteral("vantro");
    return AppFilePath(QStringLiteral("dmp/") + program + QStringLiteral(".dmp"));
}

void InstallCrashReportWriter()
{
    const QString file = CrashReportPath();
    copyPath(g_directory, sizeof g_directory, QFileInfo(file).path());
    copyPath(g_file, sizeof g_file, file);

    // backtrace() loads libgcc on its first call, which allocates: do it now.
    void *warmUp[1];
    backtrace(warmUp, 1);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);
}
