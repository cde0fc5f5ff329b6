#include "download/VideoRowBatch.h"

#include "store/Database.h"
#include "store/PendingWatchRecords.h"
#include "store/StudyTables.h"
#include "store/VideoRecords.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

VideoRowBatch::VideoRowBatch()
    : m_db(DefaultConnection())
{
    OpenCurrentUserDatabase(m_db);
    // Made outside the transaction below: a rolled-back batch must not take
    // the student's tables with it.
    StudyTables::Ensure(m_db);
    m_open = m_db.transaction();
    if (!m_open)
        qDebug() << "VideoRowBatch: begin failed" << m_db.lastError().text();
}

VideoRowBatch::~VideoRowBatch()
{
    if (m_open && !m_db.rollback())
        qDebug() << "VideoRowBatch: rollback failed" << m_db.lastError().text();
}

void VideoRowBatch::Save(const QString &videoId, const QVariantMap &properties, bool insertIfMissing)
{
    WriteVideoRow(m_db, videoId, properties, insertIfMissing);
}

void VideoRowBatch::SaveAlike(const QStringList &videoIds, const QVariantMap &properties)
{
    WriteVideoRowsAlike(m_db, videoIds, properties);
}

bool VideoRowBatch::DeleteRow(const QString &videoId)
{
    // The row may hold the only copy of a watch record the school has not
    // received; deleting a lesson must not delete what was watched.
    PendingWatchRecords::KeepBeforeDelete(m_db, videoId);
    QSqlQuery remove(m_db);
    remove.prepare(QStringLiteral("delete from VideoList where id = :id"));
    remove.bindValue(QStringLiteral(":id"), videoId);
    if (!remove.exec()) {
        qDebug() << "delete of video row failed" << videoId << remove.lastError().text();
        return false;
    }
    return true;
}

bool VideoRowBatch::Commit()
{
    if (!m_open)
        return false;
    m_open = false;
    if (!m_db.commit()) {
        qDebug() << "VideoRowBatch: commit failed" << m_db.lastError().text();
        return false;
    }
    return true;
}
