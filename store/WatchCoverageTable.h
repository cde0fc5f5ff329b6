#pragma once

#include "store/CoverageRanges.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// WatchCoverage rows of the current student: per video id the seconds that
// were really played. Nothing of it is sent to the school.
class WatchCoverageTable
{
public:
    // The stored ranges; a corrupted text is repaired here (and logged once).
    static CoverageRanges Read(const QString &videoId);
    // Merges what was played into the stored row, in one transaction.
    static bool AddPlayed(const QString &videoId, const CoverageRanges &played);
    // The same inside the caller's transaction on a database opened with
    // StudyTables::Open.
    static bool AddPlayed(QSqlDatabase &db, const QString &videoId, const CoverageRanges &played);
    // Replaces the row (empty ranges remove it).
    static bool Write(const QString &videoId, const CoverageRanges &ranges);

    // Per video id with a coverage row: the covered share of its length
    // (VideoList.videotime) in percent, 0 when the length is unknown. One
    // query for the views' whole lists.
    static QHash<QString, int> Percents();
    // The same for the given ids only (a view's page of rows).
    static QHash<QString, int> Percents(const QStringList &videoIds);

    // The current student's database file, read on the GUI thread for
    // PercentsInFile.
    static QString CurrentFile();
    // Percents() on a connection of the calling thread's own, read only, so a
    // worker can read tens of thousands of rows the GUI thread need not wait
    // for. Empty when the file or its table is not there.
    static QHash<QString, int> PercentsInFile(const QString &path);
};
