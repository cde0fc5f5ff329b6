/*
 * Picks each server base from an environment variable, else from an address fixed at build time,
 * and passes it through withSlash so callers can append relative paths.
 */
#include "core/ServerAddress.h"

namespace {
QString withSlash(QString base)
{
    // An empty base stays empty, never a lone slash.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}
} // namespace

QString SchoolServerBase()
{
    const QString fromEnvironment = qEnvironmentVariable("VANTRO_SERVER");
    if (!fromEnvironment.isEmpty())
        return withSlash(fromEnvironment);
    return withSlash(QStringLiteral(VANTRO_DEFAULT_SERVER));
}

QString UpdateServerBase()
{
    const QString fromEnvironment = qEnvironmentVariable("VANTRO_UPDATE_SERVER");
    if (!fromEnvironment.isEmpty())
        return withSlash(fromEnvironment);
    const QString configured = QStringLiteral(VANTRO_DEFAULT_UPDATE_SERVER);
    return configured.isEmpty() ? SchoolServerBase() : withSlash(configured);
}
