/*
 * A process-wide queue of resets. Add appends one and emits resetRecorded; TakePending swaps the
 * whole list out and leaves it empty.
 */
#include "store/DatabaseResetNotices.h"


DatabaseResetNotices *DatabaseResetNotices::Instance()
{
    // Process-wide and never destroyed, like the other stores' state.
    static DatabaseResetNotices *const instance = new DatabaseResetNotices;
    return instance;
}

void DatabaseResetNotices::Add(const Reset &reset)
{
    m_pending.append(reset);
    emit resetRecorded();
}

QList<DatabaseResetNotices::Reset> DatabaseResetNotices::TakePending()
{
    QList<Reset> taken;
    taken.swap(m_pending);
    return taken;
}
