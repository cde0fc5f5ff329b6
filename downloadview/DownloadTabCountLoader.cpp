#include "downloadview/DownloadTabCountLoader.h"

#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThreadPool>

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
            // The store's own count, so the numbers are the same.
            read = snapshot.IsOpen() && CountVideosOn(snapshot.Connection(), total, finished);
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
