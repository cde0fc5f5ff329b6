#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
    return !path.isEmpty() && QFileInfo::exists(path);
}

void MakePath(const QString &path)
{
    if (!QDir().mkpath(path))
        qDebug() << "MakePath failed" << path;
}

QString DataFilePath(const QString &name)
{
    QString directory = qEnvironmentVariable("VANTRO_DATA_DIR");
    if (directory.isEmpty()) {
        directory = AppFilePath(QStringLiteral("../data"));
        if (!FileExists(directory))
            MakePath(directory);
        if (!FileExists(directory)) {
            const QString shared = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            directory = JoinPath(shared, QStringLiteral("Vantro/data"));
        }
    } else if (!FileExists(directory)) {
        MakePath(directory);
    }
    return JoinPath(directory, name);
}

QString CacheFilePath(const QString &name)
{
    const QString directory = DataFilePath(QStringLiteral("../cache"));
    if (!FileExists(directory))
        MakePath(directory);
    return JoinPath(directory, name);
}
