/*
 * Forwards each user-store call to the key/value helpers, passing OpenCurrentUserDatabase as the
 * opener they use to reach the signed-in student's database.
 */
#include "store/UserStore.h"

#include "store/Database.h"
#include "store/KeyValueStore.h"

void SetUserValue(const QString &key, const QVariant &value) { WriteKeyValueIn(OpenCurrentUserDatabase, key, value); }
void SetUserValues(const QList<QPair<QString, QVariant>> &values) { WriteKeyValuesIn(OpenCurrentUserDatabase, values); }
QVariant UserValue(const QString &key) { return ReadKeyValueIn(OpenCurrentUserDatabase, key); }
void RemoveUserValue(const QString &key) { RemoveKeyValueIn(OpenCurrentUserDatabase, key); }
bool HasUserValue(const QString &key) { return HasKeyValueIn(OpenCurrentUserDatabase, key); }
