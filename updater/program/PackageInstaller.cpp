/*
 * Install keeps a fixed order: write check, journal lock, recovery of any earlier install,
 * unpacking into staging, listing and checking the staged files, writing the journal, the swap,
 * then the commit. The staging and backup paths come from InstallJournal for the same program
 * folder, so recovery and the installer agree on them. m_packageFault is set only where the
 * package itself is at fault, and staging is removed on those paths.
 */
#include "updater/program/PackageInstaller.h"

#include "updater/InstallJournal.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

PackageInstaller::PackageInstaller(const QString &programDirectory)
    : m_programDirectory(QDir(programDirectory).absolutePath())
{
    const InstallJournal journal(m_programDirectory.toStdString());
    m_staging = QString::fromStdString(journal.StagingDirectory());
    m_backup = QString::fromStdString(journal.BackupDirectory());
}

bool PackageInstaller::Fail(const QString &text)
{
    m_error = text;
    qDebug() << "package not installed:" << text;
    return false;
}

bool PackageInstaller::RecoverInterrupted(const QString &programDirectory)
{
    return InstallJournal::RecoverFolder(QDir(programDirectory).absolutePath().toStdString());
}

bool PackageInstaller::CanReplaceFilesIn(const QString &programDirectory)
{
    // access checks the real user's rights. W_OK allows creating and removing entries in the
    // folder; X_OK allows reaching the files in it.
    return ::access(QFile::encodeName(programDirectory).constData(), W_OK | X_OK) == 0;
}

QString PackageInstaller::NotWritableText(const QString &programDirectory)
{
    return QStringLiteral("the program folder %1 is not writable for user id %2: a copy installed by the "
                          "system's package manager is updated by it, not by the updater")
        .arg(programDirectory)
        .arg(::getuid());
}

bool PackageInstaller::Install(const QString &packagePath, const QString &version)
{
    // Otherwise the lock below would fail and read as another install.
    if (!CanReplaceFilesIn(m_programDirectory))
        return Fail(NotWritableText(m_programDirectory));
    InstallJournal journal(m_programDirectory.toStdString());
    if (!journal.Lock())
        return Fail(QStringLiteral("another install into %1 is under way").arg(m_programDirectory));
    // An earlier install cut short is put right first: its old files may be
    // the only copy there is.
    if (!journal.Recover())
        return Fail(QStringLiteral("an earlier install into %1 could not be undone").arg(m_programDirectory));
    if (!Unpack(packagePath)) {
        QDir(m_staging).removeRecursively();
        m_packageFault = true;
        return false;
    }
    QStringList files;
    // Hidden and System make dot-files and special files count too. The relative paths are sorted,
    // so the journal entries and the swap follow one order.
    QDirIterator it(m_staging, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(m_staging).relativeFilePath(it.next());
    files.sort();
    // The client must be a regular, executable file at the top of the staging folder.
    const QFileInfo client(m_staging + QLatin1Char('/') + ClientProgramName());
    if (!client.isFile() || !client.isExecutable()) {
        QDir(m_staging).removeRecursively();
        m_packageFault = true;
        return Fail(QStringLiteral("the package holds no client program"));
    }
    std::vector<InstallJournal::Entry> entries;
    for (const QString &file : files) {
        // One journal line per file: a name that breaks lines cannot be listed.
        if (file.contains(QLatin1Char('\n')) || file.contains(QLatin1Char('\r'))) {
            QDir(m_staging).removeRecursively();
            m_packageFault = true;
            return Fail(QStringLiteral("the package holds a file name with a line break"));
        }
        const QFileInfo existing(m_programDirectory + QLatin1Char('/') + file);
        // exists() follows links, so a dangling link at the target reports false. isSymLink still
        // marks it as a file to move aside.
        entries.push_back({file.toStdString(), existing.exists() || existing.isSymLink()});
    }
    if (!journal.Begin(entries, version.toStdString())) {
        journal.Clean();
        return Fail(QStringLiteral("install journal not written in %1").arg(m_programDirectory));
    }
    InstallJournal::Step(0);
    // When the swap fails, Swap has already put the old files back, so only the journal is cleaned
    // below.
    const bool swapped = Swap(files);
    if (swapped && !journal.Commit()) {
        // Every new file is in place but the disk would not take the mark:
        // undo rather than leave a swap nobody can tell from a half one.
        journal.Recover();
        return Fail(QStringLiteral("install journal not completed in %1").arg(m_programDirectory));
    }
    if (swapped)
        InstallJournal::Step(-1);
    journal.Clean();
    return swapped;
}

bool PackageInstaller::Unpack(const QString &packagePath)
{
    if (!QDir().mkpath(m_staging))
        return Fail(QStringLiteral("folder %1 not made").arg(m_staging));
    QProcess tar;
    // GNU tar refuses members with ".." and strips leading "/", so nothing
    // lands outside the staging folder.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), packagePath, QStringLiteral("-C"), m_staging,
                                      QStringLiteral("--no-same-owner")});
    // tar gets 120 s; a time-out, crash or non-zero exit all fail, and tar's error output becomes
    // the message.
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return Fail(QStringLiteral("package not unpacked: %1").arg(QString::fromLocal8Bit(tar.readAllStandardError()).trimmed()));
    return true;
}

bool PackageInstaller::Swap(const QStringList &files)
{
    QStringList replaced;
    QStringList added;
    for (const QString &file : files) {
        const QString target = m_programDirectory + QLatin1Char('/') + file;
        const QString backup = m_backup + QLatin1Char('/') + file;
        const QString staged = m_staging + QLatin1Char('/') + file;
        const QFileInfo existing(target);
        // Example with staged "a" and "b", where only "a" exists: "a" is moved to backup/a and the
        // staged one moved in, so replaced holds "a". The folder for "b" is made, the file moved
        // in and added holds "b". Step is then called with 2.
        if (existing.exists() || existing.isSymLink()) {
            if (!QDir().mkpath(QFileInfo(backup).path()) || !QFile::rename(target, backup)) {
                RollBack(replaced, added);
                return Fail(QStringLiteral("%1 could not be moved aside").arg(target));
            }
            replaced << file;
        } else if (!QDir().mkpath(QFileInfo(target).path())) {
            RollBack(replaced, added);
            return Fail(QStringLiteral("folder for %1 not made").arg(target));
        }
        if (!QFile::rename(staged, target)) {
            RollBack(replaced, added);
            return Fail(QStringLiteral("%1 could not be put in place").arg(target));
        }
        // A file that was moved aside is listed only under replaced, so RollBack restores it
        // instead of merely deleting it.
        if (!replaced.contains(file))
            added << file;
        InstallJournal::Step(replaced.size() + added.size());
    }
    return true;
}

void PackageInstaller::RollBack(const QStringList &replaced, const QStringList &added)
{
    // Added files are deleted first. Each replaced target is removed before its backup is renamed
    // back, because QFile::rename does not overwrite an existing file.
    for (const QString &file : added)
        QFile::remove(m_programDirectory + QLatin1Char('/') + file);
    for (const QString &file : replaced) {
        const QString target = m_programDirectory + QLatin1Char('/') + file;
        QFile::remove(target);
        if (!QFile::rename(m_backup + QLatin1Char('/') + file, target))
            qDebug() << "old file not restored:" << target;
    }
}
