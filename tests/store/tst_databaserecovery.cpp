/*
 * Tests how the store creates, protects and recovers its two SQLite files: the shared one and a
 * per-user one whose name is derived from the user. Each test starts from a fresh TestEnvironment
 * and drains DatabaseResetNotices. Most tests then use fillBothDatabases to leave known values in
 * both files with the connection closed, change a file or the process limits behind the store's
 * back, and call ForgetCheckedDatabases so the next store call checks the file again, as a new
 * start of the client would. A damaged file must be moved aside under a "-damaged-" name with
 * exactly one reset notice, and its journal must go with it.
 */
#include "core/AppPaths.h"
#include "store/Database.h"
#include "store/DatabaseResetNotices.h"
#include "store/SharedStore.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "store/ValueNames.h"
#include "store/VideoStatus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
const QString kStudent = QStringLiteral("student01");

// Full path of kStudent's database, built as the user's database name plus ".db" in the data
// folder, so tests can read, chmod or damage the file directly.
QString userDatabasePath() { return DataFilePath(UserDatabaseName(kStudent) + QStringLiteral(".db")); }

int modeOf(const QString &path)
{
    struct stat info;
    // Keeps the permission bits together with setuid, setgid and sticky, and returns -1 when stat
    // fails, so a missing file never compares equal to 0600 or 0700.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Fills the buffer with uniformly random bytes. The tests use it to damage a database file and to
// forge a journal.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A sound SQLite file with none of the store's tables.
QByteArray otherDatabaseBytes(const QString &scratch)
{
    {
        // Uses a named connection of its own so the store's default connection is left alone. The
        // inner scope drops the handle before removeDatabase is called, because Qt warns when a
        // connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(scratch);
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("create table Other (x int)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Returns the bytes of a sound database with the wrong schema, ready to be written over a
    // store file.
    return ReadTestFile(scratch);
}

// The store holds its one connection open between operations; a test that
// changes a file behind its back closes it first, as a new process would.
void closeStore() { DefaultConnection().close(); }

// Both databases as a student leaves them: values in each, a video row.
void fillBothDatabases()
{
    TestEnvironment::UseUser(kStudent);
    SetSharedValue(ValueNames::kLastLoginUser, kStudent);
    SetUserValue(ValueNames::kNotifyMe, false);
    // Adds a video row as well, so damaging the user file loses both a value and a row.
    UpdateVideo(QStringLiteral("v1"), {{QStringLiteral("title"), QStringLiteral("第一课")}}, true);
    // With the connection closed, the test can replace or chmod the files as if no client were
    // running.
    closeStore();
}
} // namespace

class TestDatabaseRecovery : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env.reset(new TestEnvironment);
        // Discards reset notices left by earlier tests, so the notice counts checked below belong
        // to this test alone.
        DatabaseResetNotices::Instance()->TakePending();
    }

    void newFilesAreOwnersOnly()
    {
        // With umask 022 a plain create gives 0644, and the folder is opened up to 0755. Modes of
        // 0600 and 0700 afterwards can therefore come only from the store setting them itself.
        const mode_t oldMask = ::umask(022);
        QVERIFY(::chmod(QFile::encodeName(m_env->dataDir()).constData(), 0755) == 0);
        fillBothDatabases();
        ::umask(oldMask);
        QCOMPARE(modeOf(SharedDatabasePath()), 0600);
        QCOMPARE(modeOf(userDatabasePath()), 0600);
        QCOMPARE(modeOf(m_env->dataDir()), 0700);
    }

    void existingFilesAreTightenedAtOpen()
    {
        fillBothDatabases();
        // Loosens both files and the folder after they exist, so the next open has to tighten
        // modes it did not create.
        for (const QString &path : {SharedDatabasePath(), userDatabasePath(), m_env->dataDir()})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        // Values written by an older client stay readable after the change.
        QCOMPARE(SharedValue(ValueNames::kLastLoginUser).toString(), kStudent);
        QCOMPARE(UserValue(ValueNames::kNotifyMe), QVariant(false));
        QCOMPARE(modeOf(SharedDatabasePath()), 0600);
        QCOMPARE(modeOf(userDatabasePath()), 0600);
        QCOMPARE(modeOf(m_env->dataDir()), 0700);
        // Tightening modes is not damage, so no reset notice may be queued.
        QVERIFY(DatabaseResetNotices::Instance()->TakePending().isEmpty());
    }

    void failedCreationLeavesNoFile_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("shared") << true;
        QTest::newRow("user") << false;
    }

    // A file-size limit smaller than a new database makes the commit fail the
    // way a full disk does.
    void failedCreationLeavesNoFile()
    {
        QFETCH(bool, shared);
        TestEnvironment::UseUser(kStudent);
        const QString path = shared ? SharedDatabasePath() : userDatabasePath();
        // Opens the chosen file on the default connection. It is called twice: once under the
        // small size limit and once after the limit is lifted.
        auto open = [shared] {
            QSqlDatabase db = DefaultConnection();
            return shared ? OpenSharedDatabase(db) : OpenUserDatabase(kStudent, db);
        };
        struct rlimit original;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &original) == 0);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring the
        // signal makes the write fail with an error instead, the way a full disk does.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = original;
        // 2048 bytes is below the size of a populated database (the damage tests require at least
        // 8192), so writing the new schema fails partway.
        small.rlim_cur = 2048;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        // The result is checked only after the limit and the signal handler are restored, so a
        // failed QVERIFY cannot leave the rest of the run under the small limit.
        const bool openedWhileFull = open();
        ::setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!openedWhileFull);
        QVERIFY2(!QFileInfo::exists(path), "a half-made file was left behind");

        // The next open creates the tables and works.
        QVERIFY(open());
        if (shared) {
            SetSharedValue(ValueNames::kAutoLogin, true);
            QCOMPARE(SharedValue(ValueNames::kAutoLogin), QVariant(true));
        } else {
            SetUserValue(ValueNames::kSpeedLimit, true);
            QCOMPARE(UserValue(ValueNames::kSpeedLimit), QVariant(true));
            UpdateVideo(QStringLiteral("v9"), {{QStringLiteral("status"), VideoStatus::Complete}}, true);
            QVariantList rows;
            SelectVideos(QString(), {QStringLiteral("status")}, rows);
            QCOMPARE(rows.size(), 1);
        }
        // A creation that failed is not damage, so no reset notice is queued for it.
        QVERIFY(DatabaseResetNotices::Instance()->TakePending().isEmpty());
    }

    void damagedFileIsKeptAndReplaced_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("damage");
        for (const bool shared : {true, false}) {
            // Six kinds of damage for each of the two files give twelve rows. With "folder", the
            // file is replaced by a directory that holds one file.
            for (const char *damage : {"empty", "half", "random bytes", "random tail", "wrong schema", "folder"})
                QTest::addRow("%s, %s", shared ? "shared" : "user", damage) << shared << QString::fromLatin1(damage);
        }
    }

    void damagedFileIsKeptAndReplaced()
    {
        QFETCH(bool, shared);
        QFETCH(QString, damage);
        fillBothDatabases();
        const QString target = shared ? SharedDatabasePath() : userDatabasePath();
        const QString other = shared ? userDatabasePath() : SharedDatabasePath();
        const QByteArray otherBefore = ReadTestFile(other);
        const QByteArray original = ReadTestFile(target);
        // Requiring at least 8192 bytes means "half" and "random tail" cut a real multi-page file
        // and not a near-empty one.
        QVERIFY(original.size() >= 8192);

        QByteArray damaged;
        if (damage == "empty")
            damaged = QByteArray();
        else if (damage == "half")
            damaged = original.left(original.size() / 2);
        else if (damage == "random bytes")
            damaged = randomBytes(original.size());
        else if (damage == "random tail")
            damaged = original.left(original.size() / 2) + randomBytes(original.size() - original.size() / 2);
        else if (damage == "wrong schema")
            damaged = otherDatabaseBytes(m_env->path(QStringLiteral("other.db")));
        if (damage == "folder") {
            QVERIFY(QFile::remove(target));
            QVERIFY(WriteTestFile(target + QStringLiteral("/inside.txt"), "kept"));
        } else {
            QVERIFY(WriteTestFile(target, damaged));
        }
        ForgetCheckedDatabases(); // as in the next start of the client

        // The first operation on the file finds it damaged and carries on with a fresh one.
        TestEnvironment::UseUser(kStudent);
        // The value written by fillBothDatabases is gone, which shows the read went to a fresh
        // file and not the damaged one.
        if (shared)
            QVERIFY(!SharedValue(ValueNames::kLastLoginUser).isValid());
        else
            QVERIFY(!UserValue(ValueNames::kNotifyMe).isValid());

        const QList<DatabaseResetNotices::Reset> resets = DatabaseResetNotices::Instance()->TakePending();
        QCOMPARE(resets.size(), 1);
        // A reset of the shared file carries an empty user name, and a reset of a user file
        // carries that user's name.
        QCOMPARE(resets.first().userName, shared ? QString() : kStudent);
        const QFileInfo kept(resets.first().keptAs);
        // The damaged file or folder stays in the same folder under a name containing "-damaged-",
        // with its content unchanged.
        QCOMPARE(kept.absolutePath(), QFileInfo(target).absolutePath());
        QVERIFY2(kept.fileName().contains(QStringLiteral("-damaged-")), qPrintable(kept.fileName()));
        if (damage == "folder")
            QCOMPARE(ReadTestFile(kept.filePath() + QStringLiteral("/inside.txt")), QByteArray("kept"));
        else
            QCOMPARE(ReadTestFile(kept.filePath()), damaged);

        // The fresh file works and is the owner's only.
        QVERIFY(QFileInfo(target).isFile());
        // The replacement gets the same owner-only mode as any new file.
        QCOMPARE(modeOf(target), 0600);
        if (shared) {
            SetSharedValue(ValueNames::kLastLoginUser, QStringLiteral("again"));
            QCOMPARE(SharedValue(ValueNames::kLastLoginUser).toString(), QStringLiteral("again"));
        } else {
            SetUserValue(ValueNames::kNotifyMe, true);
            QCOMPARE(UserValue(ValueNames::kNotifyMe), QVariant(true));
            UpdateVideo(QStringLiteral("v2"), {{QStringLiteral("status"), VideoStatus::Complete}}, true);
            QVariantList rows;
            SelectVideos(QString(), {QStringLiteral("id")}, rows);
            QCOMPARE(rows.size(), 1);
        }
        // Told once: later operations find a sound file.
        ForgetCheckedDatabases();
        if (shared)
            QVERIFY(HasSharedValue(ValueNames::kLastLoginUser));
        else
            QVERIFY(HasUserValue(ValueNames::kNotifyMe));
        QVERIFY(DatabaseResetNotices::Instance()->TakePending().isEmpty());

        closeStore();
        // Recovering one file leaves the other file byte for byte as it was, and the other file's
        // value from fillBothDatabases still reads back.
        QCOMPARE(ReadTestFile(other), otherBefore);
        if (shared)
            QCOMPARE(UserValue(ValueNames::kNotifyMe), QVariant(false));
        else
            QCOMPARE(SharedValue(ValueNames::kLastLoginUser).toString(), kStudent);
    }

    // Three damages come one after another, probably within the same second, and each must get its
    // own kept name so that none overwrites an earlier copy.
    void damagedFilesInOneSecondAreAllKept()
    {
        fillBothDatabases();
        QStringList kept;
        for (int i = 0; i < 3; ++i) {
            closeStore();
            // Each round's content ends with its round number, so the final loop can tell which
            // kept file came from which round.
            QVERIFY(WriteTestFile(SharedDatabasePath(), QByteArray("not a database") + QByteArray::number(i)));
            ForgetCheckedDatabases();
            QVERIFY(!HasSharedValue(ValueNames::kLastLoginUser));
            const auto resets = DatabaseResetNotices::Instance()->TakePending();
            QCOMPARE(resets.size(), 1);
            kept << resets.first().keptAs;
        }
        QCOMPARE(QSet<QString>(kept.begin(), kept.end()).size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ReadTestFile(kept.at(i)), QByteArray("not a database") + QByteArray::number(i));
    }

    // A journal left beside a file that is moved aside would be played back
    // into the fresh one; it goes aside with the file.
    void journalGoesAsideWithTheFile()
    {
        fillBothDatabases();
        QVERIFY(QFile::remove(SharedDatabasePath()));
        // A directory stands in place of the shared file, with a random journal beside it.
        QVERIFY(QDir().mkpath(SharedDatabasePath()));
        const QByteArray journal = randomBytes(4096);
        QVERIFY(WriteTestFile(SharedDatabasePath() + QStringLiteral("-journal"), journal));
        ForgetCheckedDatabases();
        QVERIFY(!HasSharedValue(ValueNames::kLastLoginUser));
        const auto resets = DatabaseResetNotices::Instance()->TakePending();
        QCOMPARE(resets.size(), 1);
        // The journal is found beside the kept copy under the same "-journal" suffix.
        QCOMPARE(ReadTestFile(resets.first().keptAs + QStringLiteral("-journal")), journal);
        SetSharedValue(ValueNames::kAutoLogin, true);
        closeStore();
        ForgetCheckedDatabases();
        // After a reopen, the value set on the fresh file reads back, so the moved journal was not
        // played into it.
        QCOMPARE(SharedValue(ValueNames::kAutoLogin), QVariant(true));
        QVERIFY(DatabaseResetNotices::Instance()->TakePending().isEmpty());
    }

private:
    QScopedPointer<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestDatabaseRecovery)
#include "tst_databaserecovery.moc"
