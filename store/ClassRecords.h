#pragma once

#include <QJsonValue>
#include <QStringList>
#include <QVariantList>

// The lesson catalogue (ClassList) of the current user's database.

// Replaces the whole catalogue with the "Data" array of a "GetClassList"
// reply, in one transaction. Anything but an array leaves the catalogue as it
// was (a broken reply must not wipe what the student has).
void SaveClassList(const QJsonValue &data);

// Appends one map {id, title, parentid, level, complete, vid} per child.
void ClassChildren(const QString &parentId, QVariantList &list);

// Inserts at the front of the list the parent identifiers from the class up to
// the top (the top-level class's "0" first). Stops on a parent cycle.
void ClassAncestors(const QString &classId, QStringList &list);

// True when the class's subtree holds a leaf whose video was never watched
// (playtime 0) or never downloaded.
bool HasUnwatchedLesson(const QString &classId);

// Appends {id, title} of at most five classes whose videos were watched most
// recently, newest first.
void RecentClasses(QVariantList &list);
