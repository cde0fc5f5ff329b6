#include "download/peer/ResumeDataFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

QString ResumeDataFile::PathFor(const QString &videoPath)
{
    return videoPath + QStringLiteral(".dlbt");
}

QByteArray ResumeDataFile::Read(const QString &path)
{
    RemoveInterruptedWrites(path);
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "cannot read resume data" << path << file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

bool ResumeDataFile::Write(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qDebug() << "cannot write resume data" << path << file.errorString();
        return false;
    }
    return true;
}

void ResumeDataFile::Remove(const QString &path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        qDebug() << "cannot delete resume data" << path;
}

void ResumeDataFile::RemoveInterruptedWrites(const QString &path)
{
    const QFileInfo companion(path);
    const QString prefix = companion.fileName() + QLatin1Char('.');
    QDir folder = companion.absoluteDir();
    // No name filter: a video's name may hold the filter's own wildcards.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        const QStringRef suffix = name.midRef(prefix.size());
        if (!std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; }))
            continue;
        if (folder.remove(name))
            qDebug() << "removed an interrupted resume data write" << folder.filePath(name);
        else
            qDebug() << "cannot remove an interrupted resume data write" << folder.filePath(name);
    }
}
