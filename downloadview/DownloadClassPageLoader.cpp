/*
 * Counts a class's videos and reads one page of them on the global thread pool, through a
 * VideoListSnapshot of its own, then hands the count, the page actually read and its records back
 * through `loaded`. If the snapshot does not open, the signal still goes out, with count 0, page 1
 * and no records.
 */
#include "downloadview/DownloadClassPageLoader.h"

#include "downloadview/DownloadClassPage.h"
#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThreadPool>

DownloadClassPageLoader::DownloadClassPageLoader(int ticket)
    : m_ticket(ticket)
{
}

void DownloadClassPageLoader::Run(const QString &databaseFile, const Request &request)
{
    QThreadPool::globalInstance()->start([this, databaseFile, request] {
        QElapsedTimer elapsed;
        elapsed.start();
        int count = 0;
        int page = 1;
        QVariantList records;
        {
            VideoListSnapshot snapshot(databaseFile);
            if (snapshot.IsOpen()) {
                count = CountVideosInClassOn(snapshot.Connection(), request.classId, request.condition);
                // Rounds up: with a page size of 20, 41 videos give 40 / 20 + 1 = 3 pages; with 0
                // videos, -1 / 20 truncates to 0, so pages is 1.
                const int pages = (count - 1) / DownloadClassPage::kPageSize + 1;
                // Asking for page 9 of 3 reads page 3, and page 0 reads page 1.
                page = qBound(1, request.page, qMax(1, pages));
                records = DownloadClassPage::Query(request.classId, page, request.condition, request.order,
                                                   &snapshot.Connection());
            }
        }
        qDebug() << "DownloadClassPageLoader: page" << page << "of" << count << "videos read in" << elapsed.elapsed()
                 << "ms";
        emit loaded(m_ticket, count, page, records);
        // The loader lives on the GUI thread and goes there, after its
        // signal (the receiver may be gone by then; the signal then goes
        // nowhere).
        deleteLater();
    });
}
