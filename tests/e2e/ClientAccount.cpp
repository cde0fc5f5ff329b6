/*
 * Sets up one account's side of a client run. It makes a home folder under the given root named
 * after the uid, with a private runtime folder. It builds an environment that points the client at
 * that home and at a given server. It starts the client either directly or, when the uid differs
 * from this process's real uid, through setpriv. Own gives paths to the account with chown. For
 * the test's own uid both the switch and Own are skipped, and Own simply returns true.
 */
#include "tests/e2e/ClientAccount.h"

#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

ClientAccount::ClientAccount(const QString &root, uint uid)
    : m_home(root + QStringLiteral("/home-") + QString::number(uid))
    , m_uid(uid)
{
    QDir().mkpath(m_home + QStringLiteral("/runtime"));
    // The runtime folder is owner-only, as the XDG base directory rules require for
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(m_home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The home is given to the account, so a client running as that uid can write in it.
    Own(m_home);
}

bool ClientAccount::isOther() const
{
    // This compares against the real uid, while CanSwitchUser checks the effective uid.
    return m_uid != ::getuid();
}

bool ClientAccount::ResetDebugLog() const
{
    // The log is emptied and then given to the account, so the client running as that uid can
    // write to it.
    return WriteTestFile(debugLog(), QByteArray()) && Own(debugLog());
}

QString ClientAccount::DebugText() const
{
    return QString::fromUtf8(ReadTestFile(debugLog()));
}

QProcessEnvironment ClientAccount::Environment(const QString &serverBase) const
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // These are removed, so the client does not inherit the test's own data folder or XDG
    // locations.
    for (const char *name : {"VANTRO_DATA_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        variables.remove(QString::fromLatin1(name));
    variables.insert(QStringLiteral("HOME"), m_home);
    variables.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/runtime"));
    variables.insert(QStringLiteral("TMPDIR"), m_home);
    variables.insert(QStringLiteral("VANTRO_SERVER"), serverBase);
    // Another account cannot reach this session's display; no window needs one.
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return variables;
}

void ClientAccount::Start(QProcess &process, const QString &program, const QStringList &arguments,
                          const QProcessEnvironment &environment) const
{
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_home);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!isOther()) {
        process.start(program, arguments);
        return;
    }
    const QString id = QString::number(m_uid);
    // setpriv sets the real and effective user and group ids to the account's and drops
    // supplementary groups. The "--" marks the end of setpriv's options, so none of the program's
    // arguments are taken as its options.
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid"), id, QStringLiteral("--regid"), id,
                              QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                      + arguments);
}

bool ClientAccount::Own(const QString &path) const
{
    if (!isOther())
        return true;
    const QString id = QString::number(m_uid);
    // This succeeds only when chown exits with 0. A chown that cannot be started returns a
    // negative code, which counts as failure.
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), id + QLatin1Char(':') + id, path}) == 0;
}

bool ClientAccount::CanSwitchUser()
{
    // Switching needs an effective uid of root and setpriv on the PATH.
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}
