#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The encrypted KeyValue table that both databases hold. A key name is never
// stored: rows are keyed by StoredKey(name), and the value is the variant's
// QDataStream bytes encrypted with that stored key.
QString StoredKey(const QString &keyName);
QByteArray EncodeStoredValue(const QString &keyName, const QVariant &value);
// Invalid variant (and a log line) for a BLOB that does not decrypt.
QVariant DecodeStoredValue(const QString &keyName, const QByteArray &blob);

void WriteKeyValue(QSqlDatabase &db, const QString &key, const QVariant &value);
QVariant ReadKeyValue(QSqlDatabase &db, const QString &key);
void RemoveKeyValue(QSqlDatabase &db, const QString &key);
bool HasKeyValue(QSqlDatabase &db, const QString &key);

// The same four operations on the database that `open` points the default
// connection at; the shared and the user store are both this.
using DatabaseOpener = bool (*)(QSqlDatabase &);
void WriteKeyValueIn(DatabaseOpener open, const QString &key, const QVariant &value);
// Several values in one transaction: one synchronous commit instead of one a value.
using KeyValues = QList<QPair<QString, QVariant>>;
void WriteKeyValuesIn(DatabaseOpener open, const KeyValues &values);
QVariant ReadKeyValueIn(DatabaseOpener open, const QString &key);
void RemoveKeyValueIn(DatabaseOpener open, const QString &key);
bool HasKeyValueIn(DatabaseOpener open, const QString &key);
