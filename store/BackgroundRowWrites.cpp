#include "store/BackgroundRowWrites.h"

#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

namespace {

// One thread: the writes keep their order.
class WriterPool : public QThreadPool
{
public:
    WriterPool() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(WriterPool, g_writers)

QAtomicInt g_pending;
// The writer opens its file through a snapshot, which would wait for itself.
thread_local bool t_isWriter = false;

void write(const QString &databaseFile, const QStringList &videoIds, const QVariantMap &properties)
{
    t_isWriter = true;
    QElapsedTimer clock;
    clock.start();
    VideoListSnapshot file(databaseFile);
    QSqlDatabase &db = file.Connection();
    if (!file.IsOpen() || !db.transaction()) {
        qDebug() << "batch write of" << videoIds.size() << "rows could not begin" << db.lastError().text();
        return;
    }
    if (!WriteVideoRowsAlike(db, videoIds, properties)) {
        db.rollback();
        qDebug() << "batch write of" << videoIds.size() << "rows failed and was rolled back" << properties.keys();
        return;
    }
    if (!db.commit()) {
        qDebug() << "batch write of" << videoIds.size() << "rows: commit failed" << db.lastError().text();
        db.rollback();
        return;
    }
    // Copied into the file here: otherwise the GUI's next open, closing the
    // last connection, would copy the whole batch out of the write-ahead log.
    QSqlQuery checkpoint(db);
    if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);")))
        qDebug() << "batch write: checkpoint failed" << checkpoint.lastError().text();
    qDebug() << "batch write of" << videoIds.size() << "rows committed in" << clock.elapsed() << "ms";
}

} // namespace

void BackgroundRowWrites::WriteAlike(const QString &databaseFile, const QStringList &videoIds,
                                     const QVariantMap &properties)
{
    if (videoIds.isEmpty())
        return;
    static const bool waitsAtExit = [] {
        // The last batch must reach the file even when the program quits
        // at once; this runs before the program's objects go.
        qAddPostRoutine(&BackgroundRowWrites::WaitForAll);
        return true;
    }();
    Q_UNUSED(waitsAtExit);
    g_pending.ref();
    g_writers->start([databaseFile, videoIds, properties] {
        write(databaseFile, videoIds, properties);
        g_pending.deref();
    });
}

void BackgroundRowWrites::WaitForAll()
{
    if (t_isWriter || g_pending.loadAcquire() == 0)
        return;
    QElapsedTimer clock;
    clock.start();
    g_writers->waitForDone();
    qDebug() << "waited" << clock.elapsed() << "ms for a batch write to end";
}

int BackgroundRowWrites::Pending()
{
    return g_pending.loadAcquire();
}
