#include "download/peer/ResumeDataFile.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

QString ResumeDataFile::PathFor(const QString &videoPath)
{
    return videoPath + QStringLiteral(".dlbt");
}

QByteArray ResumeDataFile::Read(const QString &path)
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
