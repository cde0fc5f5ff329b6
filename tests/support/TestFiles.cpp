/*
 * Reads and writes whole files for tests; writing and copying first create the parent folder.
 */
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray ReadTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteTestFile(const QString &path, const QByteArray &content, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate drops any old content, and a short write counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    // The owner execute bit is added to the existing permissions after the file is closed.
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

bool CopyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    // QFile::copy fails when `to` already exists, and then no permissions are copied.
    return QFile::copy(from, to) && QFile(to).setPermissions(QFile(from).permissions());
}
