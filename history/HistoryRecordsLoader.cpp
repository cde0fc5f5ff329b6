#include "history/HistoryRecordsLoader.h"

#include "core/AppValues.h"
#include "history/HistoryRecords.h"
#include "store/ValueNames.h"
#include "store/WatchCoverageTable.h"

#include <QDebug>
#include <QThreadPool>

HistoryRecordsLoader::HistoryRecordsLoader(int ticket)
    : m_ticket(ticket)
{
}

void HistoryRecordsLoader::Run()
{
    // Copies that share the data: the worker only reads them.
    const QVariantMap historyList = AppValue(ValueNames::kHistoryList).toMap();
    const QVariantList local = HistoryRecords::LocalRecords();
    // Every lesson ever played has a coverage row: read on the worker, on a
    // connection of its own.
    const QString coverageFile = WatchCoverageTable::CurrentFile();
    QThreadPool::globalInstance()->start([this, historyList, local, coverageFile] {
        const QHash<QString, int> covered = WatchCoverageTable::PercentsInFile(coverageFile);
        const QVariantList records = HistoryRecords::WithCoverage(HistoryRecords::Merge(historyList, local), covered);
        qDebug() << "HistoryRecordsLoader:" << records.size() << "records," << local.size() << "pending upload";
        emit loaded(m_ticket, records);
        // The loader lives on the GUI thread and goes there, after its
        // signal (the receiver may be gone by then; the signal then goes
        // nowhere).
        deleteLater();
    });
}
