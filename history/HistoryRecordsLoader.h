#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Reads, merges and orders the history's records on a worker thread: for
// tens of thousands of records that takes a good part of a second, which the
// GUI thread must not wait for. On a long history the records come back
// first and the share of each lesson really watched follows in a second
// pass (reading every coverage row costs several times the merge, and the
// first tiles need not wait for it); a short one comes with its shares
// ("covered") and an empty second pass. Both come back as queued signals,
// then the loader deletes itself.
class HistoryRecordsLoader : public QObject
{
    Q_OBJECT
public:
    // Reads the server's list here and starts the worker, which reads the
    // local records and the coverage rows on connections of its own and
    // reports `loaded` to `receiver`'s `recordsSlot`, then `coverageLoaded`
    // to its `coverageSlot`, through queued connections. `ticket` comes back
    // with both, so that the receiver can tell a load it no longer wants.
    template <typename Receiver, typename RecordsSlot, typename CoverageSlot>
    static void Start(int ticket, Receiver *receiver, RecordsSlot recordsSlot, CoverageSlot coverageSlot)
    {
        auto *loader = new HistoryRecordsLoader(ticket);
        connect(loader, &HistoryRecordsLoader::loaded, receiver, recordsSlot, Qt::QueuedConnection);
        connect(loader, &HistoryRecordsLoader::coverageLoaded, receiver, coverageSlot, Qt::QueuedConnection);
        loader->Run();
    }

signals:
    void loaded(int ticket, const QVariantList &records);
    // Video id → percent really watched, for the lessons that have a row.
    void coverageLoaded(int ticket, const QHash<QString, int> &percents);

private:
    explicit HistoryRecordsLoader(int ticket);
    void Run();

    int m_ticket;
};
