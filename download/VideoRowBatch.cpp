#include "download/VideoRowBatch.h"

#include "store/Database.h"
#include "store/VideoRecords.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// The forms the rows keep: booleans as text and
// date-times as ISO text, so that conditions can compare them.
QVariant storedForm(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    default:
        return value;
    }
}
} // namespace

VideoRowBatch::VideoRowBatch()
    : m_db(DefaultConnection())
{
    OpenCurrentUserDatabase(m_db);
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
    // Keys become statement text, so only the table's columns may pass.
    QVariantMap columns;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (it.key() != QLatin1String("id") && VideoColumns().contains(it.key()))
            columns.insert(it.key(), it.value());
        else if (it.key() != QLatin1String("id"))
            qDebug() << "VideoRowBatch: not a VideoList column, dropped" << it.key();
    }
    if (columns.isEmpty())
        return;

    QSqlQuery find(m_db);
    find.prepare(QStringLiteral("select id from VideoList where id = :id"));
    find.bindValue(QStringLiteral(":id"), videoId);
    if (!find.exec())
        qDebug() << "VideoRowBatch: select failed" << find.lastError().text();
    const bool exists = find.next();
    find.finish();

    QString statement;
    if (exists) {
        QStringList sets;
        for (const QString &key : columns.keys())
            sets.append(key + QStringLiteral("=:") + key);
        statement = QStringLiteral("update VideoList set %1 where id=:id;").arg(sets.join(QLatin1Char(',')));
    } else if (insertIfMissing) {
        QStringList placeholders;
        for (const QString &key : columns.keys())
            placeholders.append(QLatin1Char(':') + key);
        statement = QStringLiteral("insert into VideoList (id,%1)values(:id,%2);")
                        .arg(columns.keys().join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    } else {
        return;
    }
    QSqlQuery write(m_db);
    write.prepare(statement);
    write.bindValue(QStringLiteral(":id"), videoId);
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        write.bindValue(QLatin1Char(':') + it.key(), storedForm(it.value()));
    if (!write.exec())
        qDebug() << "VideoRowBatch: write failed" << statement << write.lastError().text();
}

bool VideoRowBatch::DeleteRow(const QString &videoId)
{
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
