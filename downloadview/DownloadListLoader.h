#pragma once

#include "downloadview/DownloadRows.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// Reads a long download list on a worker thread and lays it out there (a
// spacer row, then a row per video): tens of thousands of videos take a good
// part of a second to read and sort, which the GUI thread must not wait for.
// The result comes back as a queued signal and the loader deletes itself.
class DownloadListLoader : public QObject
{
    Q_OBJECT
public:
    // Reads "select <columns> from VideoList <condition>" from the database
    // file (VideoListSnapshot) on the thread pool and reports `loaded` to
    // `receiver`'s slot through a queued connection. `ticket` comes back with
    // the rows, so that the receiver can tell a load it no longer wants.
    template <typename Receiver, typename Slot>
    static void Start(int ticket, const QString &databaseFile, const QString &condition, const QStringList &columns,
                      Receiver *receiver, Slot slot)
    {
        auto *loader = new DownloadListLoader(ticket);
        connect(loader, &DownloadListLoader::loaded, receiver, slot, Qt::QueuedConnection);
        loader->Run(databaseFile, condition, columns);
    }

signals:
    // `read` is false when the file or the statement failed (no rows then).
    void loaded(int ticket, const DownloadRows &rows, bool read);

private:
    explicit DownloadListLoader(int ticket);
    void Run(const QString &databaseFile, const QString &condition, const QStringList &columns);

    int m_ticket;
};

Q_DECLARE_METATYPE(DownloadRows)
