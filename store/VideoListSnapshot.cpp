#include "store/VideoListSnapshot.h"

#include "store/BackgroundRowWrites.h"
#include "store/Database.h"
#include "store/VideoRecords.h"

#include <QAtomicInt>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {
QAtomicInt g_connections;
} // namespace

QString VideoListSnapshot::CurrentUserFile()
{
    QSqlDatabase db = DefaultConnection();
    if (!OpenCurrentUserDatabase(db))
        return QString();
    return db.databaseName();
}

int VideoListSnapshot::RowCount()
{
    QSqlDatabase db = DefaultConnection();
    if (!OpenCurrentUserDatabase(db))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select count(*) from VideoList")) || !query.next()) {
        qDebug() << "VideoListSnapshot: count failed" << query.lastError().text();
        return 0;
    }
    return query.value(0).toInt();
}

VideoListSnapshot::VideoListSnapshot(const QString &databaseFile)
    : m_name(QStringLiteral("VideoListSnapshot-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
    // A worker reads what the GUI has already announced.
    BackgroundRowWrites::WaitForAll();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(databaseFile);
    // Not opened read-only: that needs the write-ahead log's shared index to
    // exist already. A writer of the GUI thread may hold the file a moment
    // when the log was refused.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    m_open = m_db.open();
    if (!m_open)
        qDebug() << "VideoListSnapshot: cannot open" << databaseFile << m_db.lastError().text();
}

VideoListSnapshot::~VideoListSnapshot()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool VideoListSnapshot::Select(const QString &condition, const QStringList &columns, QVariantList &rows)
{
    return m_open && SelectVideosOn(m_db, condition, columns, rows);
}
