#include "history/HistoryRecordsLoader.h"

#include "core/AppValues.h"
#include "history/HistoryRecords.h"
#include "store/ValueNames.h"
#include "store/VideoListSnapshot.h"
#include "store/WatchCoverageTable.h"

#include <QDebug>
#include <QMetaType>
#include <QThreadPool>

namespace {
// A history this short is shown with its shares in one go: reading them
// costs a few milliseconds, and its tiles need not change as they arrive.
constexpr int kOnePassBelow = 1000;
} // namespace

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
        QVariantList records = HistoryRecords::Merge(historyList, local);
        qDebug() << "HistoryRecordsLoader:" << records.size() << "records," << local.size() << "pending upload";
        // Every lesson ever played has a coverage row.
        const auto percents = [&file] {
            return file.isEmpty() ? QHash<QString, int>() : WatchCoverageTable::PercentsInFile(file);
        };
        if (records.size() < kOnePassBelow) {
            records = HistoryRecords::WithCoverage(std::move(records), percents());
            emit loaded(m_ticket, records);
            emit coverageLoaded(m_ticket, QHash<QString, int>());
        } else {
            emit loaded(m_ticket, records);
            emit coverageLoaded(m_ticket, percents());
        }
        // The loader lives on the GUI thread and goes there, after its
        // signals (the receiver may be gone by then; they then go nowhere).
        deleteLater();
    });
}
