#include "downloadview/DownloadTabCountLoader.h"

#include "store/VideoListSnapshot.h"
#include "store/VideoStatus.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

namespace {
bool countOf(QSqlDatabase &db, const QString &statement, int &count)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next()) {
        qDebug() << "DownloadTabCountLoader: count failed" << query.lastError().text();
        return false;
    }
    count = query.value(0).toInt();
    return true;
}
} // namespace

void DownloadTabCountLoader::Run(const QString &databaseFile)
{
    QThreadPool::globalInstance()->start([this, databaseFile] {
        QElapsedTimer elapsed;
        elapsed.start();
        int total = 0;
        int finished = 0;
        bool read = false;
        {
            VideoListSnapshot snapshot(databaseFile);
            // The statements of the store's own count, so the numbers are the same.
            read = snapshot.IsOpen()
                && countOf(snapshot.Connection(), QStringLiteral("select count(*) from VideoList"), total)
                && countOf(snapshot.Connection(),
                           QStringLiteral("select count(*) from VideoList where status = %1").arg(VideoStatus::Complete),
                           finished);
        }
        if (!read)
            total = finished = 0;
        qDebug() << "DownloadTabCountLoader:" << total << "videos," << finished << "downloaded, counted in"
                 << elapsed.elapsed() << "ms";
        emit counted(databaseFile, total, finished, read);
        // The loader lives on the GUI thread and goes there, after its
        // signal (the receiver may be gone by then; the signal then goes
        // nowhere).
        deleteLater();
    });
}
