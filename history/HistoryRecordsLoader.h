#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// Merges and orders the history's records on a worker thread: for tens of
// thousands of records that takes a good part of a second, which the GUI
// thread must not wait for. The local records are read by the caller (the
// store belongs to the GUI thread); the result comes back as a queued
// signal and the loader deletes itself.
class HistoryRecordsLoader : public QObject
{
    Q_OBJECT
public:
    // Reads the server's list and the local records here, merges them on the
    // thread pool and reports `loaded` to `receiver`'s slot through a queued
    // connection. `ticket` comes back with the records, so that the receiver
    // can tell a load it no longer wants.
    template <typename Receiver, typename Slot>
    static void Start(int ticket, Receiver *receiver, Slot slot)
    {
        auto *loader = new HistoryRecordsLoader(ticket);
        connect(loader, &HistoryRecordsLoader::loaded, receiver, slot, Qt::QueuedConnection);
        loader->Run();
    }

signals:
    void loaded(int ticket, const QVariantList &records);

private:
    explicit HistoryRecordsLoader(int ticket);
    void Run();

    int m_ticket;
};
