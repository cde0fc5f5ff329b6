#pragma once

#include <QList>
#include <QObject>
#include <QString>

// A damaged database the store moved aside and replaced with a fresh one. The
// store has no windows: it keeps what it reset here and announces it, and the
// program tells the student once per reset.
class DatabaseResetNotices : public QObject
{
    Q_OBJECT

public:
    struct Reset
    {
        // Empty for the shared database, else the user whose database it was.
        QString userName;
        // Where the damaged file was kept.
        QString keptAs;
    };

    static DatabaseResetNotices *Instance();

    void Add(const Reset &reset);
    // The resets not yet told, oldest first; the list is empty afterwards.
    QList<Reset> TakePending();

signals:
    // Emitted for every reset, possibly in the middle of a store operation:
    // connect with a queued connection.
    void resetRecorded();

private:
    using QObject::QObject;
    QList<Reset> m_pending;
};
