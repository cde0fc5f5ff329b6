#pragma once

#include <QString>
#include <QStringList>

// Installs a verified client package (a gzip-compressed tar archive of the
// program folder's files) into the program folder. The package is unpacked
// completely beside the old files first; then a journal of the swap is
// written, each old file is moved aside and the new one moved in, and the
// journal is marked complete. Any failure moves the old files back, and an
// install cut short is finished or undone by RecoverInterrupted at the next
// start, so the folder always holds one whole version.
class PackageInstaller
{
public:
    explicit PackageInstaller(const QString &programDirectory);

    // `version` is recorded by recovery should the install be cut short
    // after every file is in place.
    bool Install(const QString &packagePath, const QString &version = QString());
    QString ErrorText() const { return m_error; }
    // The failure lies in the package (does not unpack, holds no client),
    // not in this machine.
    bool IsPackageFault() const { return m_packageFault; }

    // The client program every package must contain.
    static QString ClientProgramName() { return QStringLiteral("vantro"); }

    // Whether this account may add, replace and remove files in the folder.
    // A copy installed by the system's package manager is the system's:
    // there the updater has nothing to do.
    static bool CanReplaceFilesIn(const QString &programDirectory);
    // The log line for a folder that fails CanReplaceFilesIn.
    static QString NotWritableText(const QString &programDirectory);

    // Finishes or rolls back an install that was cut short.
    static bool RecoverInterrupted(const QString &programDirectory);

private:
    bool Unpack(const QString &packagePath);
    bool Swap(const QStringList &files);
    void RollBack(const QStringList &replaced, const QStringList &added);
    bool Fail(const QString &text);

    QString m_programDirectory;
    QString m_staging;
    QString m_backup;
    QString m_error;
    bool m_packageFault = false;
};
