#pragma once

#include <QObject>
#include <QString>

// Counts a store's videos for the download page's tabs on a worker thread:
// every video, and the downloaded ones. The second count goes through every
// row of the school's table (it has no index on the status), which in a store
// of tens of thousands of videos takes longer than a frame. The result comes
// back as a queued signal and the loader deletes itself.
class DownloadTabCountLoader : public QObject
{
    Q_OBJECT
public:
    // Reports `counted` to `receiver`'s slot through a queued connection.
    template <typename Receiver, typename Slot>
    static void Start(const QString &databaseFile, Receiver *receiver, Slot slot)
    {
        auto *loader = new DownloadTabCountLoader;
        connect(loader, &DownloadTabCountLoader::counted, receiver, slot, Qt::QueuedConnection);
        loader->Run(databaseFile);
    }

signals:
    // `read` is false (and both counts 0) when the file could not be read.
    void counted(const QString &databaseFile, int total, int finished, bool read);

private:
    DownloadTabCountLoader() = default;
    void Run(const QString &databaseFile);
};
