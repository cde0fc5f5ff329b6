#include "history/HistoryRecordsLoader.h"

#include "core/AppValues.h"
#include "history/HistoryRecords.h"
#include "store/ValueNames.h"
#include "store/VideoListSnapshot.h"
#include "store/WatchCoverageTable.h"

#include <QDebug>
#include <QMetaType>
#include <QThreadPool>

HistoryRecordsLoader::HistoryRecordsLoader(int ticket)
    : m_ticket(ticket)
{
    qRegisterMetaType<QHash<QString, int>>();
}

void HistoryRecordsLoader::Run()
{
    // A copy that shares the data: the worker only reads it.
    const QVariantMap historyList = AppValue(ValueNames::kHistoryList).toMap();
    // Opened (and checked, the first time) here, where the store belongs;
    // the worker reads the file on connections of its own. Tens of
    // thousands of lesson rows take milliseconds to scan for the few not
    // uploaded yet.
    const QString file = VideoListSnapshot::CurrentUserFile();
    QThreadPool::globalInstance()->start([this, historyList, file] {
        QVariantList local;
        if (!file.isEmpty()) {
            VideoListSnapshot snapshot(file);
            // A fixed condition: nothing from outside goes into this statement.
            snapshot.Select(QStringLiteral("where uploaded<>'true'"), HistoryRecords::RecordKeys(), local);
        } else {
            qDebug() << "HistoryRecordsLoader: no user database; the server's list only";
        }
        const QVariantList records = HistoryRecords::Merge(historyList, local);
        qDebug() << "HistoryRecordsLoader:" << records.size() << "records," << local.size() << "pending upload";
        emit loaded(m_ticket, records);
        // Every lesson ever played has a coverage row.
        emit coverageLoaded(m_ticket, file.isEmpty() ? QHash<QString, int>() : WatchCoverageTable::PercentsInFile(file));
        // The loader lives on the GUI thread and goes there, after its
        // signals (the receiver may be gone by then; they then go nowhere).
        deleteLater();
    });
}
