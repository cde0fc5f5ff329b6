#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Key/value front-end over the shared database (what the login dialog remembers). When the database cannot be opened,
// writes do nothing, reads give an invalid variant and tests give false.
void SetSharedValue(const QString &key, const QVariant &value);
// Several values at once, in one commit.
void SetSharedValues(const QList<QPair<QString, QVariant>> &values);
QVariant SharedValue(const QString &key);
void RemoveSharedValue(const QString &key);
bool HasSharedValue(const QString &key);
