/*
 * Remembers each key for the whole process, so each bad row logs once.
 */
#include "store/StudyLog.h"

#include <QSet>

bool StudyLog::FirstTime(const QString &key)
{
    static QSet<QString> seen;
    if (seen.contains(key))
        return false;
    seen.insert(key);
    return true;
}
