#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString programDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (static initialisers, the crash
    // handler) the kernel still knows where the executable lives.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}
} // namespace

QString AppFilePath(const QString &name)
{
    return JoinPath(programDirectory(), name);
}

QString JoinPath(const QString &directory, const QString &name)
{
    if (directory.isEmpty())
        return QDir::cleanPath(name);
    if (name.isEmpty())
        return QDir::cleanPath(directory);
    return QDir::cleanPath(directory + QLatin1Char('/') + name);
}

bool FileExists(const QString &path)
{
    // The system would read the name only up to a NUL and find another file.
    if (path.contains(QChar(0))) {
        qDebug() << "FileExists: a path with a NUL is refused" << path;
        return false;
    }
    return !path.isEmpty() && QFileInfo::exists(path);
}

void MakePath(const QString &path)
{
    if (!QDir().mkpath(path))
        qDebug() << "MakePath failed" << path;
}

namespace {
// mkdir with mode 0700 for every missing folder of the path: the data folder
// holds the student's password under a key anyone can derive.
bool makePrivatePath(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString built;
    for (const QString &part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(built);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            qDebug() << "cannot create folder" << built << std::strerror(errno);
            return false;
        }
    }
    return QFileInfo(clean).isDir();
}

// A folder this account owns and can write: anything else would put one
// student's data where another account reads it, or nowhere at all.
bool usableFolder(const QString &path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && ::access(native.constData(), W_OK | X_OK) == 0;
}

QString fallbackDataDirectory()
{
    const QString base = JoinPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                  QStringLiteral("Vantro"));
    return JoinPath(base, QStringLiteral("data"));
}

QString chooseDataDirectory()
{
    const QString named = qEnvironmentVariable("VANTRO_DATA_DIR");
    if (!named.isEmpty()) {
        if (!FileExists(named))
            makePrivatePath(named);
        return QDir::cleanPath(named);
    }
    const QString own = AppFilePath(QStringLiteral("../data"));
    if (!FileExists(own))
        makePrivatePath(own);
    if (usableFolder(own))
        return own;
    // An installed copy: the program's folder belongs to root.
    const QString fallback = fallbackDataDirectory();
    qDebug() << "data folder" << own << "cannot be used; using" << fallback;
    for (const char *sibling : {"../data", "../cache", "../cfg"}) {
        const QString folder = JoinPath(fallback, QLatin1String(sibling));
        if (!FileExists(folder))
            makePrivatePath(folder);
    }
    if (!usableFolder(fallback))
        qDebug() << "no data folder: neither" << own << "nor" << fallback << "can be used";
    return fallback;
}

// Chosen once per setting of VANTRO_DATA_DIR, and again when the folder has gone.
QString dataDirectory()
{
    static QString chosen;
    static QString chosenFor;
    static bool decided = false;
    const QString named = qEnvironmentVariable("VANTRO_DATA_DIR");
    if (!decided || chosenFor != named || !FileExists(chosen)) {
        chosen = chooseDataDirectory();
        chosenFor = named;
        decided = true;
    }
    return chosen;
}
} // namespace

QString DataFilePath(const QString &name)
{
    return JoinPath(dataDirectory(), name);
}

bool DataDirectoryUsable()
{
    return usableFolder(dataDirectory());
}

QStringList DataDirectoryCandidates()
{
    const QString named = qEnvironmentVariable("VANTRO_DATA_DIR");
    if (!named.isEmpty())
        return {QDir::cleanPath(named)};
    return {AppFilePath(QStringLiteral("../data")), fallbackDataDirectory()};
}

QString CacheFilePath(const QString &name)
{
    const QString directory = DataFilePath(QStringLiteral("../cache"));
    if (!FileExists(directory))
        makePrivatePath(directory);
    return JoinPath(directory, name);
}
