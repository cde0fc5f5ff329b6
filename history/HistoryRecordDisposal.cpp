/*
 * Each overload either clears a container on the spot when it has fewer than 256 entries, or moves
 * it into a task on the global thread pool that clears it there.
 */
#include "history/HistoryRecordDisposal.h"

#include <QThreadPool>

namespace {
// A few hundred records cost less to free here than a thread hand-over.
constexpr int kFreeHereBelow = 256;
} // namespace

void HistoryRecordDisposal::Later(QVector<QVariantMap> &&records)
{
    if (records.size() < kFreeHereBelow) {
        records.clear();
        return;
    }
    // The lambda has to be mutable for clear to run on the captured container.
    QThreadPool::globalInstance()->start([held = std::move(records)]() mutable { held.clear(); });
}

void HistoryRecordDisposal::Later(QHash<QString, int> &&percents)
{
    if (percents.size() < kFreeHereBelow) {
        percents.clear();
        return;
    }
    QThreadPool::globalInstance()->start([held = std::move(percents)]() mutable { held.clear(); });
}

void HistoryRecordDisposal::Later(QVariantList &&records)
{
    if (records.size() < kFreeHereBelow) {
        records.clear();
        return;
    }
    QThreadPool::globalInstance()->start([held = std::move(records)]() mutable { held.clear(); });
}
