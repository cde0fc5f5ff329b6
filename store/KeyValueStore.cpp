#include "store/Database.h"
#include "store/KeyValueStore.h"

#include "core/Md5Hex.h"
#include "store/AesCipher.h"

#include <QDataStream>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {
const QByteArray kValueIv = QByteArrayLiteral("QUIET_LOCAL_VALS");
// Pinned so that a newer Qt never changes how stored values read back.
const QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;
} // namespace

QString StoredKey(const QString &keyName)
{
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
    if (!AesCipher::Decrypt(blob, StoredKey(keyName).toLatin1(), kValueIv, &plain)) {
        qDebug() << "stored value of" << keyName << "does not decrypt; treated as missing";
        return QVariant();
    }
    QDataStream stream(plain);
    stream.setVersion(kStreamVersion);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok) {
        qDebug() << "stored value of" << keyName << "does not deserialise; treated as missing";
        return QVariant();
    }
    return value;
}

void WriteKeyValue(QSqlDatabase &db, const QString &key, const QVariant &value)
{
    const QString storedKey = StoredKey(key);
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
    return query.next();
}

void WriteKeyValueIn(DatabaseOpener open, const QString &key, const QVariant &value)
{
    QSqlDatabase db = DefaultConnection();
    if (open(db))
        WriteKeyValue(db, key, value);
}

QVariant ReadKeyValueIn(DatabaseOpener open, const QString &key)
{
    QSqlDatabase db = DefaultConnection();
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
    return open(db) && HasKeyValue(db, key);
}
