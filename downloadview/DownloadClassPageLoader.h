#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// Counts a class's videos and reads one page of them on a worker thread
// (DownloadClassPage::Query on a connection of its own): in a store of tens of
// thousands of videos both go through every video of the class, which the
// GUI thread must not wait for. The result comes back as a queued signal and
// the loader deletes itself.
class DownloadClassPageLoader : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString classId;
        int page = 1;
        QString condition;
        QString order;
    };

    // Reports `loaded` to `receiver`'s slot through a queued connection;
    // `ticket` comes back with the page, so that the receiver can tell a read
    // it no longer wants.
    template <typename Receiver, typename Slot>
    static void Start(int ticket, const QString &databaseFile, const Request &request, Receiver *receiver, Slot slot)
    {
        auto *loader = new DownloadClassPageLoader(ticket);
        connect(loader, &DownloadClassPageLoader::loaded, receiver, slot, Qt::QueuedConnection);
        loader->Run(databaseFile, request);
    }

signals:
    // `page` is the one asked for, lowered to the last page there is.
    void loaded(int ticket, int count, int page, const QVariantList &records);

private:
    explicit DownloadClassPageLoader(int ticket);
    void Run(const QString &databaseFile, const Request &request);

    int m_ticket;
};
