/*
 * Decides whether a path names a regular file the player may read. stat serves the quick check,
 * and fstat on an already open descriptor serves the read itself. Both share the name checks and
 * write their reasons to `why`.
 */
#include "player/PlayableFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

// Callers pass null when they need no reason.
void Say(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

bool NameUsable(const QString &path, QString *why)
{
    if (path.isEmpty()) {
        Say(why, QStringLiteral("no path"));
        return false;
    }
    if (path.contains(QChar(0))) {
        Say(why, QStringLiteral("the path contains a NUL"));
        return false;
    }
    return true;
}

} // namespace

bool PlayableFile::Check(const QString &path, QString *why)
{
    if (!NameUsable(path, why))
        return false;
    struct stat info;
    // stat follows links, so a link to a regular file passes and a dangling one fails with the
    // system's error text.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        Say(why, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        Say(why, KindOf(info.st_mode));
        return false;
    }
    return true;
}

int PlayableFile::OpenForReading(const QString &path, QString *why)
{
    if (!NameUsable(path, why))
        return -1;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Every refusal after a successful open closes the descriptor before returning -1.
    if (fd < 0) {
        Say(why, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        Say(why, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        Say(why, KindOf(info.st_mode));
        ::close(fd);
        return -1;
    }
    // Reads of a regular file go back to ordinary blocking ones.
    const int flags = ::fcntl(fd, F_GETFL);
    // If the flags cannot be read, the descriptor is returned still non-blocking.
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
