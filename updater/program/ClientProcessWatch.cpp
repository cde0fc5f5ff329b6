/*
 * Scans the numeric entries of /proc and compares each process's "exe" link target with the
 * program's canonical path, returning at the first match. A process whose link cannot be read
 * gives an empty target and never matches. A program file that does not exist gives false.
 */
#include "updater/program/ClientProcessWatch.h"

#include <QDir>
#include <QFileInfo>

bool ClientProcessWatch::IsRunning(const QString &programPath)
{
    const QString wanted = QFileInfo(programPath).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        bool isNumber = false;
        process.toInt(&isNumber);
        if (!isNumber)
            continue;
        const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(process)).symLinkTarget();
        if (running == wanted)
            return true;
    }
    return false;
}
