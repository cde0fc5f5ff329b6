#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The VideoList rows of the current user's database. A video record is a map
// from column name to value; booleans are stored as "true"/"false" and
// date-times as "yyyy-MM-ddThh:mm:ss" text so that conditions can compare them.

// The VideoList column names, in table order.
const QStringList &VideoColumns();

// Updates the row's columns from the map (keys must be VideoList columns;
// others are dropped with a log line), or inserts the row when it is missing
// and insertIfMissing is true. One transaction.
void UpdateVideo(const QString &videoId, const QVariantMap &properties, bool insertIfMissing);

// The statements of UpdateVideo on a database the caller has opened and in
// the caller's transaction (several rows in one commit). False when the write
// failed.
bool WriteVideoRow(QSqlDatabase &db, const QString &videoId, const QVariantMap &properties, bool insertIfMissing);

// The same columns set to the same values on many existing rows (a batch
// pause or resume), in the caller's transaction: a few statements for the
// whole list instead of two per row. Missing rows are left missing. False
// when a write failed.
bool WriteVideoRowsAlike(QSqlDatabase &db, const QStringList &videoIds, const QVariantMap &properties);

// "select <columns> from VideoList <condition>": the condition is statement
// text written by the caller; any value in it that comes from outside must be
// a placeholder with its value in `bindings` (":id" → value).
void SelectVideos(const QString &condition, const QStringList &columns, QVariantList &list,
                  const QVariantMap &bindings = QVariantMap());

// As SelectVideos over VideoList joined with ClassList, each row carrying
// "classtitle"; the condition must join the tables.
void SelectVideosWithClass(const QString &condition, const QStringList &columns, QVariantList &list,
                           const QVariantMap &bindings = QVariantMap());

// SelectVideos on a connection the caller opened. False when the read failed.
bool SelectVideosOn(QSqlDatabase &db, const QString &condition, const QStringList &columns, QVariantList &list,
                    const QVariantMap &bindings = QVariantMap());

// SelectVideosWithClass and CountVideosInClass on a connection the caller
// opened (a worker thread's own, VideoListSnapshot); the first logs nothing.
bool SelectVideosWithClassOn(QSqlDatabase &db, const QString &condition, const QStringList &columns,
                             QVariantList &list, const QVariantMap &bindings = QVariantMap());
int CountVideosInClassOn(QSqlDatabase &db, const QString &classId, const QString &extraCondition);

// Every task paused and none waiting (the download engine's start).
void PauseAllVideos();

// Videos of the class and of its direct children; extraCondition is fixed
// statement text such as "and status = <a VideoStatus number>".
int CountVideosInClass(const QString &classId, const QString &extraCondition);

void CountVideos(int &total, int &finished, int &unfinished);

// CountVideos' totals on a connection the caller opened (a worker's own);
// false when a count could not be read.
bool CountVideosOn(QSqlDatabase &db, int &total, int &finished);

// Folder of the video relative to the video folder: the class titles from the
// top down, without the second level. Titles are made safe as folder names,
// so the result never leaves the video folder. Empty when the video or its
// class is unknown.
QString VideoFolderPath(const QString &videoId);

// A catalogue title as one folder name: separators, "." and ".." neutralised.
QString SafeFolderName(const QString &title);
