#include "store/VideoListSnapshot.h"

#include "store/Database.h"

#include <QAtomicInt>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>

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
    if (!m_open)
        return false;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString statement =
        QStringLiteral("select ") + columns.join(QLatin1Char(',')) + QStringLiteral(" from VideoList ") + condition;
    if (!query.exec(statement)) {
        qDebug() << "VideoListSnapshot: select failed" << statement << query.lastError().text();
        return false;
    }
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    while (query.next()) {
        QVariantMap row;
        for (int i = 0; i < names.size(); ++i)
            row.insert(names.at(i), query.value(i));
        rows.append(row);
    }
    return true;
}
