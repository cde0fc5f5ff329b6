#pragma once

#include "store/DatabaseResetNotices.h"

#include <QList>
#include <QObject>
#include <QString>

// Tells the student, once per reset, that a damaged local database was
// replaced with a fresh one and where the damaged file was kept. Lives from
// start-up on, before the login dialog opens the shared database.
class DatabaseResetNotice : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseResetNotice(QObject *parent = nullptr);

    static QString Caption();
    // What was lost and where the damaged file is, one paragraph per reset.
    static QString Text(const QList<DatabaseResetNotices::Reset> &resets);

private slots:
    // Queued after the store operation that found the damage has finished.
    void ShowPending();
};
