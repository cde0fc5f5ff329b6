#include "downloadview/DownloadListLoader.h"

#include "store/VideoListSnapshot.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThreadPool>

DownloadListLoader::DownloadListLoader(int ticket)
    : m_ticket(ticket)
{
    static const int registered = qRegisterMetaType<DownloadRows>();
    Q_UNUSED(registered)
}

void DownloadListLoader::Run(const QString &databaseFile, const QString &condition, const QStringList &columns)
{
    QThreadPool::globalInstance()->start([this, databaseFile, condition, columns] {
        QElapsedTimer elapsed;
        elapsed.start();
        QVariantList records;
        bool read = false;
        {
            VideoListSnapshot snapshot(databaseFile);
            read = snapshot.Select(condition, columns, records);
        }
        DownloadRows rows;
        rows.AppendSpacer();
        for (const QVariant &record : qAsConst(records))
            rows.AppendVideo(record.toMap());
        qDebug() << "DownloadListLoader:" << records.size() << "videos read in" << elapsed.elapsed() << "ms";
        emit loaded(m_ticket, rows, read);
        // The loader lives on the GUI thread and goes there, after its
        // signal (the receiver may be gone by then; the signal then goes
        // nowhere).
        deleteLater();
    });
}
