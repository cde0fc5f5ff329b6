#include "history/HistoryRecordsLoader.h"

#include "core/AppValues.h"
#include "history/HistoryRecords.h"
#include "store/ValueNames.h"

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
    QThreadPool::globalInstance()->start([this, historyList, local] {
        const QVariantList records = HistoryRecords::Merge(historyList, local);
        qDebug() << "HistoryRecordsLoader:" << records.size() << "records," << local.size() << "pending upload";
        emit loaded(m_ticket, records);
        // The loader lives on the GUI thread and goes there, after its
        // signal (the receiver may be gone by then; the signal then goes
        // nowhere).
        deleteLater();
    });
}
