/*
 * Forwards each shared-store call to the key/value helpers, passing OpenSharedDatabase as the
 * opener they use to reach the shared database.
 */
#include "store/SharedStore.h"

#include "store/Database.h"
#include "store/KeyValueStore.h"

void SetSharedValue(const QString &key, const QVariant &value) { WriteKeyValueIn(OpenSharedDatabase, key, value); }
void SetSharedValues(const QList<QPair<QString, QVariant>> &values) { WriteKeyValuesIn(OpenSharedDatabase, values); }
QVariant SharedValue(const QString &key) { return ReadKeyValueIn(OpenSharedDatabase, key); }
void RemoveSharedValue(const QString &key) { RemoveKeyValueIn(OpenSharedDatabase, key); }
bool HasSharedValue(const QString &key) { return HasKeyValueIn(OpenSharedDatabase, key); }
