/*
 * Routes debug output: WriteLog stamps each line with the local time and sends it through qDebug,
 * and the installed handler appends every message, whatever its type, as one line to a log file
 * named relative to the working directory.
 */
#include "core/AppLog.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

namespace {
const char kLogFile[] = "debug.log";

void appendToLogFile(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // Opened per message so that a crash never loses buffered lines.
    QFile file(QString::fromLatin1(kLogFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(message.toLocal8Bit());
    file.write("\n");
}
} // namespace

void WriteLog(const QString &text)
{
    qDebug() << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) << text;
}

bool InstallDebugLogIfPresent()
{
    if (!QFile::exists(QString::fromLatin1(kLogFile)))
        return false;
    qInstallMessageHandler(appendToLogFile);
    return true;
}

void RemoveDebugLog()
{
    qInstallMessageHandler(nullptr);
    QFile::remove(QString::fromLatin1(kLogFile));
}
