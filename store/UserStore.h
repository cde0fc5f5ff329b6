#pragma once

#include <QString>
#include <QVariant>

// Key/value front-end over the database of application value "userName". When the database cannot be opened,
// writes do nothing, reads give an invalid variant and tests give false.
void SetUserValue(const QString &key, const QVariant &value);
// Several values at once, in one commit.
void SetUserValues(const QList<QPair<QString, QVariant>> &values);
QVariant UserValue(const QString &key);
void RemoveUserValue(const QString &key);
bool HasUserValue(const QString &key);
