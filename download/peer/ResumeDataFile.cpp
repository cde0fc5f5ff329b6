/*
 * Stores resume data in a companion file beside a video and keeps the copy each write replaces as
 * "<companion>.prev". Write goes through QSaveFile. Once the new data is fully in the temporary
 * file, the current companion is linked (or copied) to the previous copy, and only then is the
 * temporary renamed over the companion. Read first sweeps temporaries left by interrupted writes.
 * ReadCandidates offers the newest copy, then the previous one, so the caller can fall back when
 * the newest copy does not validate.
 */
#include "download/peer/ResumeDataFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <unistd.h>

QString ResumeDataFile::PathFor(const QString &videoPath)
{
    // For example "lesson.mp4" gives "lesson.mp4.dlbt".
    return videoPath + QStringLiteral(".dlbt");
}

QString ResumeDataFile::PreviousPathFor(const QString &path)
{
    return path + QStringLiteral(".prev");
}

namespace {
// A missing, unreadable or empty file all read as an empty array, which callers treat as no data.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "cannot read resume data" << path << file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

// Keeps the companion about to be replaced as the previous copy. A hard link
// leaves the companion itself in place until the new one is renamed over it,
// so no moment exists without a usable copy.
void keepAsPrevious(const QString &path)
{
    if (!QFile::exists(path))
        return;
    const QString previous = ResumeDataFile::PreviousPathFor(path);
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(previous);
    // link() fails when the target exists, so the old previous copy is removed first; ENOENT only
    // means there was none.
    if (::unlink(to.constData()) != 0 && errno != ENOENT)
        qDebug() << "cannot replace the previous resume data" << previous << std::strerror(errno);
    if (::link(from.constData(), to.constData()) == 0)
        return;
    // A file system without hard links: a copy does as well, only slower.
    if (!QFile::copy(path, previous))
        qDebug() << "cannot keep the previous resume data" << previous;
}
} // namespace

QByteArray ResumeDataFile::Read(const QString &path)
{
    RemoveInterruptedWrites(path);
    return readWhole(path);
}

QList<QByteArray> ResumeDataFile::ReadCandidates(const QString &path)
{
    QList<QByteArray> candidates;
    // Reading the companion also sweeps interrupted writes. Empty results are left out, so the
    // list holds zero, one or two copies.
    for (const QByteArray &data : {Read(path), readWhole(PreviousPathFor(path))}) {
        if (!data.isEmpty())
            candidates.append(data);
    }
    return candidates;
}

bool ResumeDataFile::Write(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // The previous copy is taken only after the new data is fully written, so a failed write
    // leaves both the companion and its previous copy as they were.
    bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    if (written)
        keepAsPrevious(path);
    // commit() renames the temporary over the companion. If it fails after keepAsPrevious, the
    // previous copy already equals the unchanged companion.
    if (!written || !file.commit()) {
        qDebug() << "cannot write resume data" << path << file.errorString();
        return false;
    }
    return true;
}

void ResumeDataFile::Remove(const QString &path)
{
    for (const QString &file : {path, PreviousPathFor(path)}) {
        if (QFile::exists(file) && !QFile::remove(file))
            qDebug() << "cannot delete resume data" << file;
    }
}

void ResumeDataFile::RemoveInterruptedWrites(const QString &path)
{
    const QFileInfo companion(path);
    const QString prefix = companion.fileName() + QLatin1Char('.');
    QDir folder = companion.absoluteDir();
    // No name filter: a video's name may hold the filter's own wildcards.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // For "a.mp4.dlbt" the prefix "a.mp4.dlbt." has 11 characters, so only 17-character names
        // qualify. "a.mp4.dlbt.prev" has four characters after the prefix and is never matched.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        const QStringRef suffix = name.midRef(prefix.size());
        // Only six ASCII letters or digits after the prefix count as a leftover temporary; any
        // other file with the same prefix stays.
        if (!std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; }))
            continue;
        if (folder.remove(name))
            qDebug() << "removed an interrupted resume data write" << folder.filePath(name);
        else
            qDebug() << "cannot remove an interrupted resume data write" << folder.filePath(name);
    }
}
