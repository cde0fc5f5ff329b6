/*
 * Handles database files on disk with POSIX calls. CreatePrivate makes a new empty file that only
 * its owner can read. Tighten strips group and other rights from a file, its folder and any
 * companion journals. Remove deletes a file and its companions. MoveAside renames a damaged file
 * and its companions to a new, unused name. Only paths owned by the effective user get chmodded.
 */
#include "store/DatabaseFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const DatabaseFile::kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

namespace {
void removeGroupAndOther(const QString &path, mode_t wanted)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return; // not ours to change (a folder shared on purpose by its owner)
    // Only the group and other bits decide whether to act. chmod then sets the whole mode, so a
    // 0644 file becomes 0600 and a 0755 folder becomes 0700.
    if ((info.st_mode & 0077) == 0)
        return;
    if (::chmod(native.constData(), wanted) != 0)
        qDebug() << "cannot restrict" << path << std::strerror(errno);
    else
        qDebug() << "restricted" << path << "to its owner" << QString::number(wanted, 8);
}
} // namespace

bool DatabaseFile::CreatePrivate(const QString &path)
{
    // O_EXCL makes the call fail if anything already sits at the path, a symbolic link included,
    // and the umask can only narrow 0600.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        qDebug() << "cannot create database file" << path << std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

void DatabaseFile::Tighten(const QString &path)
{
    removeGroupAndOther(QFileInfo(path).absolutePath(), 0700);
    removeGroupAndOther(path, 0600);
    for (const char *suffix : kCompanionSuffixes) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            removeGroupAndOther(path + QLatin1String(suffix), 0600);
    }
}

void DatabaseFile::Remove(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qDebug() << "cannot remove" << path;
    for (const char *suffix : kCompanionSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

QString DatabaseFile::MoveAside(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // The names tried are <stem>.db, then <stem>-2.db, <stem>-3.db and so on. isSymLink also rules
    // out a dangling link, which exists() reports as absent.
    QString target = stem + QStringLiteral(".db");
    // Two damaged files within one second keep both.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".db");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        qDebug() << "cannot move damaged database" << path << "aside:" << std::strerror(errno);
        return QString();
    }
    // A journal left beside the fresh file would be played back into it.
    for (const char *suffix : kCompanionSuffixes) {
        // Each companion moves to the target plus its own suffix, the name SQLite looks for beside
        // the moved file.
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion)
            && ::rename(QFile::encodeName(companion).constData(),
                        QFile::encodeName(target + QLatin1String(suffix)).constData()) != 0) {
            qDebug() << "cannot move" << companion << "aside:" << std::strerror(errno);
            // A companion that cannot be moved is deleted rather than left beside the path.
            QFile::remove(companion);
        }
    }
    return target;
}
