#include "store/DatabaseCheck.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// SQLite's primary result codes for a file that is not (or no longer) a database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

DatabaseCheck::Result failure(const QSqlQuery &query, const char *what)
{
    // The mask keeps SQLite's primary code out of an extended one, so 267 & 0xff gives 11; an
    // empty code converts to 0 and yields Unknown.
    const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
    qDebug() << "database check:" << what << "failed" << query.lastError().text() << "code" << code;
    if (code == kSqliteCorrupt || code == kSqliteNotADatabase)
        return DatabaseCheck::Result::Damaged;
    return DatabaseCheck::Result::Unknown;
}
} // namespace

DatabaseCheck::Result DatabaseCheck::Run(QSqlDatabase &db, const Schema &schema)
{
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("PRAGMA quick_check;")))
        return failure(check, "quick_check");
    QStringList findings;
    while (check.next())
        findings << check.value(0).toString();
    // An error while stepping through the rows, not only at exec, is judged the same way.
    if (check.lastError().isValid())
        return failure(check, "quick_check");
    if (findings != QStringList{QStringLiteral("ok")}) {
        qDebug() << "database check: quick_check reports" << findings.mid(0, 5);
        return Result::Damaged;
    }
    for (auto table = schema.cbegin(); table != schema.cend(); ++table) {
        QSqlQuery info(db);
        // The table name is one of ours, never outside input.
        if (!info.exec(QStringLiteral("PRAGMA table_info([%1]);").arg(table.key())))
            return failure(info, "table_info");
        QSet<QString> present;
        while (info.next())
            present.insert(info.value(1).toString().toLower());
        for (const QString &column : table.value()) {
            if (!present.contains(column.toLower())) {
                qDebug() << "database check: table" << table.key()
                         << (present.isEmpty() ? "missing" : "lacks column") << column;
                return Result::Damaged;
            }
        }
    }
    return Result::Sound;
}
