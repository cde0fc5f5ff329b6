#include "store/Database.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

// A client killed (SIGKILL) while it saves watch positions: every position
// whose save had returned is still there after the restart, the database
// passes its integrity check and no half-written file is left beside it.
class TestCrashSafety : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSavingLosesNothingStored()
    {
        TestEnvironment environment;
        const QString user = QStringLiteral("crashStudent");
        const QString writer = QCoreApplication::applicationDirPath() + QStringLiteral("/watch_writer");
        QMap<QString, qint64> stored; // video id → last position reported saved
        qint64 next = 1;

        // Several rounds: each kill lands at a different point of a commit.
        for (int round = 0; round < 4; ++round) {
            QProcess process;
            process.start(writer, {user, QString::number(next)});
            QVERIFY(process.waitForStarted());
            QByteArray output;
            const int wanted = 40 + 25 * round;
            QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).count('\n') >= wanted, 60000);
            process.kill();
            QVERIFY(process.waitForFinished(30000));
            output += process.readAllStandardOutput();

            for (const QByteArray &line : output.split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() != 2)
                    continue; // the line being printed when the kill came
                stored[QString::fromLatin1(parts.at(0))] = parts.at(1).toLongLong();
                next = qMax(next, parts.at(1).toLongLong() + 1);
            }

            const QString connection = QStringLiteral("check%1").arg(round);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                db.setDatabaseName(environment.dataDir() + QLatin1Char('/') + UserDatabaseName(user)
                                   + QStringLiteral(".db"));
                QVERIFY(db.open());
                QSqlQuery check(db);
                QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")));
                QVERIFY(check.next());
                QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));

                for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
                    QSqlQuery row(db);
                    row.prepare(QStringLiteral("select playtime from VideoList where id = :id"));
                    row.bindValue(QStringLiteral(":id"), it.key());
                    QVERIFY(row.exec());
                    QVERIFY2(row.next(), qPrintable(it.key() + QStringLiteral(" lost")));
                    // The save after the last one reported may have landed too.
                    QVERIFY2(row.value(0).toLongLong() >= it.value(),
                             qPrintable(QStringLiteral("%1: %2 stored, %3 found")
                                            .arg(it.key())
                                            .arg(it.value())
                                            .arg(row.value(0).toLongLong())));
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(connection);

            // The reopen above rolled back any interrupted commit: no journal
            // or temporary file stays beside the database.
            const QStringList leftovers = QDir(environment.dataDir())
                                              .entryList({QStringLiteral("*-journal"), QStringLiteral("*-wal"),
                                                          QStringLiteral("*.tmp"), QStringLiteral("*~")},
                                                         QDir::Files);
            QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));
        }
        QCOMPARE(stored.size(), 16);
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
