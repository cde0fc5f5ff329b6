/*
 * Tests the encrypted key/value rows of the shared and per-user databases. Values go in through
 * SetUserValue and SetSharedValue, and helpers on a separate "inspect" connection read or
 * overwrite the stored blob, so the format is checked from outside the store. The row key must be
 * StoredKey of the name (32 lowercase hex characters). The blob must be AES-256-CBC of the value's
 * QDataStream bytes, with that key and a fixed IV, and key names must never appear in the file.
 * Corrupt blobs and well-encrypted but lying streams must read as invalid without blocking later
 * writes. Table layout, indexes, journal settings and an unopenable path are checked too.
 */
#include "core/AppPaths.h"
#include "store/AesCipher.h"
#include "store/Database.h"
#include "store/KeyValueStore.h"
#include "store/SharedStore.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "tests/support/TestEnvironment.h"

#include <QDataStream>
#include <QFile>
#include <QPoint>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <openssl/evp.h>

namespace {
// Decrypts with OpenSSL directly, not through the store's own cipher class,
// so that the stored format is checked independently.
QByteArray opensslDecrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    // The 32 characters of the stored key serve as the 32-byte AES-256 key, and the 16-byte string
    // serves as the IV.
    EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    // One extra block is reserved, because DecryptUpdate may write up to one block more than its
    // input.
    QByteArray out(cipher.size() + 16, '\0');
    int written = 0, last = 0;
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                      reinterpret_cast<const unsigned char *>(cipher.constData()), cipher.size());
    // DecryptFinal checks the PKCS#7 padding. A wrong key or a damaged blob therefore returns an
    // empty array rather than garbage.
    const int ok = EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &last);
    EVP_CIPHER_CTX_free(context);
    if (ok != 1)
        return QByteArray();
    // Trims the output to the bytes actually produced, which drops the padding.
    out.resize(written + last);
    return out;
}

QByteArray serialised(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Fixes the stream version, so the test expects the store to serialise with the same version.
    // Otherwise the byte comparison would not hold.
    stream.setVersion(QDataStream::Qt_5_15);
    stream << value;
    return bytes;
}

QByteArray rawValue(const QString &databasePath, const QString &storedKey)
{
    // Returns an empty array when the file will not open or the key has no row. The handle is
    // reset before removeDatabase so the connection is no longer in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
    db.setDatabaseName(databasePath);
    QByteArray value;
    if (db.open()) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("select value from KeyValue where key = :key"));
        query.bindValue(QStringLiteral(":key"), storedKey);
        if (query.exec() && query.next())
            value = query.value(0).toByteArray();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return value;
}

// Runs an update, which changes nothing if the key was never written. Callers therefore store a
// value first and then replace its blob.
void setRawValue(const QString &databasePath, const QString &storedKey, const QByteArray &blob)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(databasePath);
        QVERIFY(db.open());
        QSqlQuery query(db);
        query.prepare(QStringLiteral("update KeyValue set value = :value where key = :key"));
        query.bindValue(QStringLiteral(":value"), blob);
        query.bindValue(QStringLiteral(":key"), storedKey);
        QVERIFY(query.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
}
} // namespace

class TestKeyValueStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env.reset(new TestEnvironment);
        TestEnvironment::UseUser(QStringLiteral("student01"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("张三 lesson"));
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("bool true") << QVariant(true);
        QTest::newRow("bool false") << QVariant(false);
        QTest::newRow("int") << QVariant(1024);
        QTest::newRow("point") << QVariant(QPoint(0x04000000, 0x01000014));
        // Contains a zero byte and 0xff, so the value must be kept as binary and not cut at a NUL.
        QTest::newRow("byte array") << QVariant(QByteArray("\x00\x01\xff", 3));
        QVariantMap map;
        map.insert(QStringLiteral("id"), QStringLiteral("12"));
        map.insert(QStringLiteral("playtime"), 30);
        QTest::newRow("map") << QVariant(map);
    }

    void roundTrip()
    {
        QFETCH(QVariant, value);
        // The same key name is written to both databases, and each must return its own copy.
        SetUserValue(QStringLiteral("someKey"), value);
        QCOMPARE(UserValue(QStringLiteral("someKey")), value);
        SetSharedValue(QStringLiteral("someKey"), value);
        QCOMPARE(SharedValue(QStringLiteral("someKey")), value);
    }

    void missingKeyIsInvalidAndRemoveWorks()
    {
        QVERIFY(!UserValue(QStringLiteral("never")).isValid());
        QVERIFY(!HasUserValue(QStringLiteral("never")));
        SetUserValue(QStringLiteral("k"), 1);
        // A second Set with the same key replaces the value and adds no second row, as the read of
        // 2 shows.
        SetUserValue(QStringLiteral("k"), 2);
        QCOMPARE(UserValue(QStringLiteral("k")).toInt(), 2);
        QVERIFY(HasUserValue(QStringLiteral("k")));
        RemoveUserValue(QStringLiteral("k"));
        QVERIFY(!HasUserValue(QStringLiteral("k")));
        QVERIFY(!UserValue(QStringLiteral("k")).isValid());
    }

    void storedRowDecryptsWithPlainOpenSsl()
    {
        const QVariant value(QStringLiteral("settings value"));
        SetUserValue(ValueNames::kCachePath, value);
        // The row key is derived from the name and is not the name itself. It must be exactly 32
        // lowercase hex digits.
        const QString stored = StoredKey(QStringLiteral("settings_cachepath"));
        QCOMPARE(stored.size(), 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(stored).hasMatch());
        const QString path = DataFilePath(UserDatabaseName(QStringLiteral("student01")) + QStringLiteral(".db"));
        const QByteArray blob = rawValue(path, stored);
        QVERIFY(!blob.isEmpty());
        // The stored key doubles as the AES key, so decrypting with it and the fixed IV must give
        // exactly the QDataStream bytes of the value.
        QCOMPARE(opensslDecrypt(blob, stored.toLatin1(), "QUIET_LOCAL_VALS"), serialised(value));
    }

    void fullBlockOfPadding()
    {
        // A byte-array variant is type (4) + null flag (1) + length (4) + bytes.
        const QVariant value(QByteArray(23, 'x'));
        QCOMPARE(serialised(value).size(), 32);
        SetSharedValue(ValueNames::kLastLoginUser, value);
        // 23 bytes plus 9 bytes of header make 32, exactly two AES blocks. PKCS#7 then adds a
        // whole third block, so the blob must be 48 bytes.
        QCOMPARE(rawValue(SharedDatabasePath(), StoredKey(QStringLiteral("lastLoginUser"))).size(), 48);
        QCOMPARE(SharedValue(ValueNames::kLastLoginUser), value);
    }

    void keyNamesNeverStored()
    {
        SetSharedValue(ValueNames::kRememberPassword, true);
        SetUserValue(ValueNames::kStayOnTop, true);
        const QString userPath = DataFilePath(UserDatabaseName(QStringLiteral("student01")) + QStringLiteral(".db"));
        // Scans the raw bytes of both files, so no page anywhere may hold these names in clear.
        for (const QString &path : {SharedDatabasePath(), userPath}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QVERIFY2(!content.contains("remenberPwd"), qPrintable(path));
            QVERIFY2(!content.contains("settings_stayontop"), qPrintable(path));
        }
    }

    // Blobs the cipher must reject or that cannot decode: empty, not a multiple of the 16-byte
    // block, and whole blocks of arbitrary bytes.
    void corruptBlobsReadAsInvalid_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not whole blocks") << QByteArray(17, 'a');
        QTest::newRow("bad padding") << QByteArray(32, '\x7f');
        QTest::newRow("garbage one block") << QByteArray("0123456789abcdef");
    }

    void corruptBlobsReadAsInvalid()
    {
        QFETCH(QByteArray, blob);
        SetUserValue(QStringLiteral("victim"), QStringLiteral("fine"));
        const QString path = DataFilePath(UserDatabaseName(QStringLiteral("student01")) + QStringLiteral(".db"));
        setRawValue(path, StoredKey(QStringLiteral("victim")), blob);
        QVERIFY(!UserValue(QStringLiteral("victim")).isValid());
        // The row is still present. HasUserValue tells an undecodable value apart from a missing
        // key.
        QVERIFY(HasUserValue(QStringLiteral("victim")));
    }

    // Well encrypted (the key is no secret), but the stream inside lies.
    void forgedStreamsReadAsInvalid_data()
    {
        QTest::addColumn<QByteArray>("plain");
        // Writes a variant header (type and null flag) followed by an element count, with no
        // elements after it. A reader that trusted the count would try to allocate for it or run
        // past the end.
        const auto claim = [](quint32 type, quint32 count) {
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream << type << quint8(0) << count;
            return bytes;
        };
        QTest::newRow("list of half a billion") << claim(QMetaType::QVariantList, 0x20000000);
        QTest::newRow("string list of two billion") << claim(QMetaType::QStringList, 0x7fffffff);
        QTest::newRow("hash of half a billion") << claim(QMetaType::QVariantHash, 0x20000000);
        QTest::newRow("map cut short") << claim(QMetaType::QVariantMap, 3);
        QTest::newRow("unknown user type") << claim(QMetaType::User, 4) + QByteArray("quit");
        // Found by fuzzing: lists inside lists, then a size whose allocation
        // overflows inside Qt.
        QTest::newRow("nested lists, then an impossible size") << QByteArray::fromHex(
            "000000090100000008000000090100000001000000090100000008000000000000000000000000000000000000000000"
            "00000000000000000000000000000000001da70300606000001313131313131313131313131313131313131313131313"
            "131313131313131313131313131313131313131313131313131313131313131313060606060606060608000000ffff06");
        // Builds a QDateTime in a time-zone id the zone database does not know, either alone or as
        // the single element of a list. This checks that one unreadable element makes the whole
        // container invalid.
        const auto inUnknownZone = [](quint32 type) {
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_5_15);
            if (type == QMetaType::QVariantList)
                stream << type << quint8(0) << quint32(1);
            stream << quint32(QMetaType::QDateTime) << quint8(0) << QDate(2026, 12, 1) << QTime(8, 30)
                   << qint8(Qt::TimeZone) << QStringLiteral("Nowhere/Atlantis");
            return bytes;
        };
        QTest::newRow("time in an unknown zone") << inUnknownZone(QMetaType::QDateTime);
        QTest::newRow("list holding such a time") << inUnknownZone(QMetaType::QVariantList);
    }

    void forgedStreamsReadAsInvalid()
    {
        QFETCH(QByteArray, plain);
        SetUserValue(QStringLiteral("victim"), QStringLiteral("fine"));
        const QString path = DataFilePath(UserDatabaseName(QStringLiteral("student01")) + QStringLiteral(".db"));
        const QString stored = StoredKey(QStringLiteral("victim"));
        // The forged plaintext is encrypted exactly as the store does it, so decryption succeeds
        // and only parsing the stream can fail.
        setRawValue(path, stored, AesCipher::Encrypt(plain, stored.toLatin1(), "QUIET_LOCAL_VALS"));
        const QVariant read = UserValue(QStringLiteral("victim"));
        QVERIFY(!read.isValid());
        // What was read can be stored again (read, change, write back).
        SetUserValue(QStringLiteral("victim"), read);
        // The next value written there reads back as usual.
        SetUserValue(QStringLiteral("victim"), QStringLiteral("again"));
        QCOMPARE(UserValue(QStringLiteral("victim")).toString(), QStringLiteral("again"));
    }

    void userDatabaseNameAndTables()
    {
        QCOMPARE(UserDatabaseName(QStringLiteral("abc")),
                 QString::fromLatin1(QCryptographicHash::hash("abc20090317", QCryptographicHash::Md5).toHex()));
        QSqlDatabase db = DefaultConnection();
        QVERIFY(OpenUserDatabase(QStringLiteral("fresh"), db));
        const QStringList tables = db.tables();
        QVERIFY(tables.contains(QStringLiteral("KeyValue")));
        QVERIFY(tables.contains(QStringLiteral("ClassList")));
        QVERIFY(tables.contains(QStringLiteral("VideoList")));
        QSqlQuery indexes(db);
        QVERIFY(indexes.exec(QStringLiteral("select count(*) from sqlite_master where type = 'index' and name in "
                                            "('parentindex','id_index','downtime_index','updatetime_index',"
                                            "'watchtime_index','classid_index')")));
        QVERIFY(indexes.next());
        // All six named indexes must exist, and VideoList must have 19 columns.
        QCOMPARE(indexes.value(0).toInt(), 6);
        QCOMPARE(db.record(QStringLiteral("VideoList")).count(), 19);
    }

    // Watch positions must survive a power cut, not only a killed client:
    // the user's file runs a write-ahead log synced at every commit, both
    // when it is created and when an older file is opened again.
    void userDatabaseKeepsCommitsThroughPowerLoss()
    {
        auto pragma = [](const QString &name) {
            QSqlQuery query(DefaultConnection());
            return query.exec(QStringLiteral("PRAGMA %1;").arg(name)) && query.next() ? query.value(0).toString()
                                                                                       : QString();
        };
        QSqlDatabase db = DefaultConnection();
        QVERIFY(OpenUserDatabase(QStringLiteral("syncUser"), db)); // created now
        QCOMPARE(pragma(QStringLiteral("journal_mode")), QStringLiteral("wal"));
        QCOMPARE(pragma(QStringLiteral("synchronous")), QStringLiteral("2"));
        QVERIFY(OpenSharedDatabase(db));
        QVERIFY(OpenUserDatabase(QStringLiteral("syncUser"), db)); // opened again
        QCOMPARE(pragma(QStringLiteral("journal_mode")), QStringLiteral("wal"));
        QCOMPARE(pragma(QStringLiteral("synchronous")), QStringLiteral("2"));
    }

    void unopenableDatabaseFailsQuietly()
    {
        // A database name the file system refuses (too long) cannot be opened.
        qputenv("VANTRO_DATA_DIR", QFile::encodeName(m_env->dataDir() + QStringLiteral("/") + QString(300, QLatin1Char('d'))));
        SetUserValue(QStringLiteral("k"), 1);
        // The write did nothing and raised no error. The read and the presence check both find no
        // value.
        QVERIFY(!UserValue(QStringLiteral("k")).isValid());
        QVERIFY(!HasUserValue(QStringLiteral("k")));
        // Points the data folder back at the test environment, so later tests and cleanup use it.
        qputenv("VANTRO_DATA_DIR", QFile::encodeName(m_env->dataDir()));
    }

private:
    QScopedPointer<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_keyvaluestore.moc"
