#include "store/BackgroundRowWrites.h"
#include "store/Database.h"
#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"
#include "tests/support/TestEnvironment.h"

#include <QSqlQuery>
#include <QThread>
#include <QtTest>

// A batch written behind the window must look, to everything after it, as
// if it had been written before the call returned: reads see it, writes land
// after it, batches keep their order. Large enough (20,000 rows) that the
// worker is still writing when the next store call comes.
namespace {

constexpr int kRows = 20000;

QString id(int i)
{
    return QStringLiteral("r%1").arg(i);
}

QStringList allIds()
{
    QStringList ids;
    for (int i = 0; i < kRows; ++i)
        ids << id(i);
    return ids;
}

void storeRows()
{
    QSqlDatabase db = DefaultConnection();
    QVERIFY(OpenCurrentUserDatabase(db));
    QVERIFY(db.transaction());
    for (int i = 0; i < kRows; ++i)
        QVERIFY(WriteVideoRow(db, id(i), {{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), true}}, true));
    QVERIFY(db.commit());
}

// How many rows have pause = 'true', read on a connection of a thread of its own.
int pausedSeenByAWorker(const QString &file)
{
    int paused = -1;
    QThread *worker = QThread::create([&] {
        VideoListSnapshot snapshot(file);
        QVariantList rows;
        if (snapshot.Select(QStringLiteral("where pause = 'true'"), {QStringLiteral("id")}, rows))
            paused = rows.size();
    });
    worker->start();
    worker->wait();
    delete worker;
    return paused;
}

int pausedSeenHere()
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where pause = 'true'"), {QStringLiteral("id")}, rows);
    return rows.size();
}

} // namespace

class TestBackgroundRowWrites : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env.reset(new TestEnvironment);
        TestEnvironment::UseUser(QStringLiteral("batchUser"));
        storeRows();
        m_file = VideoListSnapshot::CurrentUserFile();
        QVERIFY(!m_file.isEmpty());
    }

    void cleanup()
    {
        BackgroundRowWrites::WaitForAll();
        QCOMPARE(BackgroundRowWrites::Pending(), 0);
    }

    void whatComesNextSeesTheBatch_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("a read on the default connection") << "read";
        QTest::newRow("a read in a worker's snapshot") << "snapshot";
        QTest::newRow("a write of one of the rows") << "write";
    }

    void whatComesNextSeesTheBatch()
    {
        QFETCH(QString, next);
        BackgroundRowWrites::WriteAlike(m_file, allIds(),
                                        {{QStringLiteral("pause"), true}, {QStringLiteral("waiting"), false}});
        if (next == "read") {
            QCOMPARE(pausedSeenHere(), kRows);
        } else if (next == "snapshot") {
            QCOMPARE(pausedSeenByAWorker(m_file), kRows);
        } else {
            // The student resumes one lesson right after pausing them all.
            UpdateVideo(id(7), {{QStringLiteral("pause"), false}}, false);
            BackgroundRowWrites::WaitForAll();
            QCOMPARE(pausedSeenHere(), kRows - 1);
            QVariantList rows;
            SelectVideos(QStringLiteral("where pause = 'false'"), {QStringLiteral("id")}, rows);
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().toMap().value(QStringLiteral("id")).toString(), id(7));
        }
    }

    void batchesKeepTheirOrder()
    {
        const QStringList ids = allIds();
        BackgroundRowWrites::WriteAlike(m_file, ids, {{QStringLiteral("pause"), true}});
        BackgroundRowWrites::WriteAlike(m_file, ids.mid(0, kRows / 4), {{QStringLiteral("pause"), false}});
        QCOMPARE(pausedSeenHere(), kRows - kRows / 4);
    }

    // A file that cannot be opened is logged; the store goes on.
    void aFileThatWillNotOpen()
    {
        BackgroundRowWrites::WriteAlike(m_env->path(QStringLiteral("no/such/folder/file.db")), allIds(),
                                        {{QStringLiteral("pause"), true}});
        BackgroundRowWrites::WriteAlike(m_file, {}, {{QStringLiteral("pause"), true}});
        QCOMPARE(pausedSeenHere(), 0);
    }

private:
    QScopedPointer<TestEnvironment> m_env;
    QString m_file;
};

QTEST_MAIN(TestBackgroundRowWrites)
#include "tst_backgroundrowwrites.moc"
