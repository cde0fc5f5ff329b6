/*
 * Stores variant values encrypted in a KeyValue table. StoredKey hashes a key name into the row
 * key, and EncodeStoredValue uses that same hex string as the AES key to encrypt the value's
 * QDataStream bytes. DecodeStoredValue turns any failure to decrypt, to deserialise or to pass the
 * time-zone check into an invalid variant. The row operations act on a connection that is already
 * open. Each In wrapper fetches the default connection, runs the opener and acts only when it
 * succeeds, so after a failed open reads give an invalid variant or false and writes are dropped.
 */
#include "store/Database.h"
#include "store/KeyValueStore.h"

#include "core/Md5Hex.h"
#include "store/AesCipher.h"

#include <QDataStream>
#include <QDateTime>
#include <QTimeZone>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <new>

namespace {
// Every value is encrypted with this same IV.
const QByteArray kValueIv = QByteArrayLiteral("QUIET_LOCAL_VALS");
// Pinned so that a newer Qt never changes how stored values read back.
const QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;

// Qt reads a date in a time zone it does not know into a zone that its own
// writer then dereferences as null: such a value would crash the client the
// next time it is stored again, so it does not come out of the store.
bool canBeWrittenBack(const QVariant &value)
{
    // Walks nested lists, maps and hashes, so one bad date anywhere refuses the whole value. Only
    // a date whose spec is Qt::TimeZone with an invalid zone fails; every other type passes.
    switch (value.userType()) {
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        return time.timeSpec() != Qt::TimeZone || time.timeZone().isValid();
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), canBeWrittenBack);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.cbegin(), map.cend(), canBeWrittenBack);
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        return std::all_of(hash.cbegin(), hash.cend(), canBeWrittenBack);
    }
    default:
        return true;
    }
}
} // namespace

QString StoredKey(const QString &keyName)
{
    // This is the same suffix that UserDatabaseName appends. One key name always maps to one fixed
    // row key.
    return Md5Hex(keyName + QStringLiteral("20090317"));
}

QByteArray EncodeStoredValue(const QString &keyName, const QVariant &value)
{
    QByteArray plain;
    QDataStream stream(&plain, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << value;
    // The stored key's 32 hexadecimal characters are themselves the AES key.
    return AesCipher::Encrypt(plain, StoredKey(keyName).toLatin1(), kValueIv);
}

QVariant DecodeStoredValue(const QString &keyName, const QByteArray &blob)
{
    QByteArray plain;
    // A value must be read under the name it was written with, because that name yields the AES
    // key.
    if (!AesCipher::Decrypt(blob, StoredKey(keyName).toLatin1(), kValueIv, &plain)) {
        qDebug() << "stored value of" << keyName << "does not decrypt; treated as missing";
        return QVariant();
    }
    QDataStream stream(plain);
    stream.setVersion(kStreamVersion);
    QVariant value;
    // The file is the student's to edit: a list or hash claiming hundreds of
    // millions of entries makes Qt reserve room for them up front, which
    // fails with bad_alloc before the stream notices it ends.
    try {
        stream >> value;
    } catch (const std::bad_alloc &) {
        qDebug() << "stored value of" << keyName << "claims more entries than memory holds; treated as missing";
        return QVariant();
    }
    // A truncated or malformed stream leaves a status other than Ok and also ends here.
    if (stream.status() != QDataStream::Ok) {
        qDebug() << "stored value of" << keyName << "does not deserialise; treated as missing";
        return QVariant();
    }
    if (!canBeWrittenBack(value)) {
        qDebug() << "stored value of" << keyName << "holds a time in an unknown zone; treated as missing";
        return QVariant();
    }
    return value;
}

void WriteKeyValue(QSqlDatabase &db, const QString &key, const QVariant &value)
{
    const QString storedKey = StoredKey(key);
    // Deleting before inserting replaces any earlier row for the key, which the primary key on
    // [key] would otherwise refuse. Failures are only logged, the caller gets no result, and the
    // commit runs even after a failed step.
    if (!db.transaction())
        qDebug() << "WriteKeyValue: begin failed" << db.lastError().text();
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("delete from KeyValue where key = :key"));
    remove.bindValue(QStringLiteral(":key"), storedKey);
    if (!remove.exec())
        qDebug() << "WriteKeyValue: delete failed" << remove.lastError().text();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into KeyValue ( key, value) values ( :key, :value)"));
    insert.bindValue(QStringLiteral(":key"), storedKey);
    insert.bindValue(QStringLiteral(":value"), EncodeStoredValue(key, value));
    if (!insert.exec())
        qDebug() << "WriteKeyValue: insert failed" << insert.lastError().text();
    if (!db.commit())
        qDebug() << "WriteKeyValue: commit failed" << db.lastError().text();
}

QVariant ReadKeyValue(QSqlDatabase &db, const QString &key)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select value from KeyValue where key = :key"));
    query.bindValue(QStringLiteral(":key"), StoredKey(key));
    if (!query.exec()) {
        qDebug() << "ReadKeyValue failed" << query.lastError().text();
        return QVariant();
    }
    // A missing row and an undecodable value both give an invalid variant, so a caller cannot tell
    // them apart.
    if (!query.next())
        return QVariant();
    return DecodeStoredValue(key, query.value(0).toByteArray());
}

void RemoveKeyValue(QSqlDatabase &db, const QString &key)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("delete from KeyValue where key = :key"));
    query.bindValue(QStringLiteral(":key"), StoredKey(key));
    if (!query.exec())
        qDebug() << "RemoveKeyValue failed" << query.lastError().text();
}

bool HasKeyValue(QSqlDatabase &db, const QString &key)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select key from KeyValue where key = :key"));
    query.bindValue(QStringLiteral(":key"), StoredKey(key));
    if (!query.exec()) {
        qDebug() << "HasKeyValue failed" << query.lastError().text();
        return false;
    }
    // True for a present row even when its value would not decode.
    return query.next();
}

void WriteKeyValueIn(DatabaseOpener open, const QString &key, const QVariant &value)
{
    QSqlDatabase db = DefaultConnection();
    if (open(db))
        WriteKeyValue(db, key, value);
}

void WriteKeyValuesIn(DatabaseOpener open, const KeyValues &values)
{
    QSqlDatabase db = DefaultConnection();
    if (!open(db))
        return;
    // If the batch cannot begin, the values are still written, each in WriteKeyValue's own
    // transaction.
    const bool batched = db.transaction();
    if (!batched)
        qDebug() << "key/value batch: no transaction, written one by one" << db.lastError().text();
    for (const auto &value : values)
        WriteKeyValue(db, value.first, value.second);
    if (batched && !db.commit()) {
        qDebug() << "key/value batch: commit failed, values not stored" << db.lastError().text();
        db.rollback();
    }
}

QVariant ReadKeyValueIn(DatabaseOpener open, const QString &key)
{
    QSqlDatabase db = DefaultConnection();
    // A failed open gives an invalid variant, the same as a missing key.
    return open(db) ? ReadKeyValue(db, key) : QVariant();
}

void RemoveKeyValueIn(DatabaseOpener open, const QString &key)
{
    QSqlDatabase db = DefaultConnection();
    if (open(db))
        RemoveKeyValue(db, key);
}

bool HasKeyValueIn(DatabaseOpener open, const QString &key)
{
    QSqlDatabase db = DefaultConnection();
    // A failed open reads as false, the same as an absent key.
    return open(db) && HasKeyValue(db, key);
}
