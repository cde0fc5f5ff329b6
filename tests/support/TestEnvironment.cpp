/*
 * Creates data, config, share and runtime folders under the temporary root and points the app's
 * data variable and the XDG variables at them. The variables are set for the whole process, so
 * they also apply to code the test runs later.
 */
#include "tests/support/TestEnvironment.h"

#include "core/AppValues.h"
#include "store/ValueNames.h"

#include <QDir>
#include <QFile>

TestEnvironment::TestEnvironment()
{
    QDir().mkpath(dataDir());
    QDir().mkpath(path(QStringLiteral("config")));
    QDir().mkpath(path(QStringLiteral("share")));
    QDir().mkpath(path(QStringLiteral("runtime")));
    // The runtime folder is limited to its owner, as XDG runtime directories are expected to be.
    QFile::setPermissions(path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("VANTRO_DATA_DIR", dataDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("share")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toUtf8());
}

void TestEnvironment::UseUser(const QString &userName)
{
    SetAppValue(ValueNames::kUserName, userName);
}
