#pragma once

#include <QString>
#include <QStringList>

// Installs a verified client package (a gzip-compressed tar archive of the
// program folder's files) into the program folder. The package is unpacked
// completely beside the old files first; only then is each old file moved
// aside and the new one moved in, and any failure moves the old files back,
// so a failed update leaves the old client as it was.
class PackageInstaller
{
public:
    explicit PackageInstaller(const QString &programDirectory);

    bool Install(const QString &packagePath);
    QString ErrorText() const { return m_error; }

    // The client program every package must contain.
    static QString ClientProgramName() { return QStringLiteral("vantro"); }

private:
    bool Unpack(const QString &packagePath);
    bool Swap(const QStringList &files);
    void RollBack(const QStringList &replaced, const QStringList &added);
    bool Fail(const QString &text);

    QString m_programDirectory;
    QString m_staging;
    QString m_backup;
    QString m_error;
};
