/*
 * Resolves the per-user config and data folders from the environment, with home-relative
 * fallbacks, and writes whole files in one step.
 */
#include "platform/XdgPaths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// An unset, empty or relative value all give the fallback.
QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    // Relative values are invalid by the base-directory rules and are ignored.
    return value.startsWith(QLatin1Char('/')) ? value : fallback;
}
} // namespace

QString XdgConfigHome()
{
    return fromEnvironment("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
}

QString XdgDataHome()
{
    return fromEnvironment("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}

bool WriteTextFileAtomically(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    // A short write counts as a failure; an uncommitted QSaveFile leaves any existing file as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        qDebug() << "cannot write" << path << file.errorString();
        return false;
    }
    return true;
}
