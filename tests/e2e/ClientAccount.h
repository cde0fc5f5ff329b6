#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One account's side of a real client run: its home, runtime folder and
// working folder (with "debug.log"), and the client started as that account's
// user id (through setpriv when it is not ours).
class ClientAccount
{
public:
    // `root` must be a folder the account can reach; the account's folders are made below it.
    ClientAccount(const QString &root, uint uid);

    uint uid() const { return m_uid; }
    bool isOther() const;
    QString home() const { return m_home; }
    QString debugLog() const { return m_home + QStringLiteral("/debug.log"); }

    // A fresh, empty debug.log the client writes its lines to.
    bool ResetDebugLog() const;
    QString DebugText() const;

    // Environment for the client: the caller's, with this account's folders and
    // without the test's own data and XDG settings.
    QProcessEnvironment Environment(const QString &serverBase) const;

    // Starts `program` with `arguments` as this account.
    void Start(QProcess &process, const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment) const;

    // Gives the path (and everything under it) to this account.
    bool Own(const QString &path) const;

    static bool CanSwitchUser();

private:
    QString m_home;
    uint m_uid;
};
