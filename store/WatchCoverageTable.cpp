/*
 * Keeps the watched ranges of each video as one text row per id in the WatchCoverage table, parsed
 * into and written from CoverageRanges. Reads and writes open their connection through
 * StudyTables::Open. AddPlayed reads the stored ranges, adds the played ones and writes the result
 * back, either in its own transaction or in the caller's. The Percents calls join coverage rows
 * with VideoList's videotime and let CoverageRanges compute a percentage for each id.
 * PercentsInFile does the same on a separately named connection to a given file and removes that
 * connection afterwards.
 */
#include "store/WatchCoverageTable.h"

#include "store/Database.h"
#include "store/StudyLog.h"
#include "store/StudyTables.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {
CoverageRanges parseLogged(const QString &videoId, const QString &text)
{
    bool repaired = false;
    CoverageRanges ranges = CoverageRanges::Parse(text, &repaired);
    // Logged only when StudyLog::FirstTime reports the key as new, so a damaged row is not logged
    // on every read; both texts are cut to 200 characters.
    if (repaired && StudyLog::FirstTime(QStringLiteral("coverage:") + videoId))
        qDebug() << "WatchCoverage: ranges of" << videoId << "repaired from" << text.left(200) << "to"
                 << ranges.ToText().left(200);
    return ranges;
}

bool readRow(QSqlDatabase &db, const QString &videoId, CoverageRanges *ranges)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT [ranges] FROM [WatchCoverage] WHERE [id] = :id;"));
    query.bindValue(QStringLiteral(":id"), videoId);
    if (!query.exec()) {
        qDebug() << "WatchCoverage: read of" << videoId << "failed" << query.lastError().text();
        return false;
    }
    // No row leaves *ranges as the caller passed it and still counts as success.
    if (query.next())
        *ranges = parseLogged(videoId, query.value(0).toString());
    return true;
}

bool writeRow(QSqlDatabase &db, const QString &videoId, const CoverageRanges &ranges)
{
    QSqlQuery query(db);
    // Empty ranges delete the row instead of storing empty text, so a missing row and no coverage
    // read the same.
    if (ranges.IsEmpty()) {
        query.prepare(QStringLiteral("DELETE FROM [WatchCoverage] WHERE [id] = :id;"));
        query.bindValue(QStringLiteral(":id"), videoId);
    } else {
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO [WatchCoverage] ([id], [ranges], [updated]) "
                                     "VALUES (:id, :ranges, :updated);"));
        query.bindValue(QStringLiteral(":id"), videoId);
        query.bindValue(QStringLiteral(":ranges"), ranges.ToText());
        query.bindValue(QStringLiteral(":updated"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
    }
    if (!query.exec()) {
        qDebug() << "WatchCoverage: write of" << videoId << "failed" << query.lastError().text();
        return false;
    }
    return true;
}

// One statement over the listed ids (all rows without a list).
bool addPercents(QSqlDatabase &db, const QStringList *videoIds, QHash<QString, int> *result)
{
    // The LEFT JOIN keeps coverage rows whose video row is gone; their videotime is NULL and
    // reaches Percent as 0.
    QString statement = QStringLiteral("SELECT c.[id], c.[ranges], v.[videotime] FROM [WatchCoverage] c "
                                       "LEFT JOIN [VideoList] v ON v.[id] = c.[id]");
    if (videoIds) {
        // One "?" per id, bound positionally in the same order by addBindValue below; an id listed
        // twice still matches each row once.
        QStringList marks;
        for (int i = 0; i < videoIds->size(); ++i)
            marks << QStringLiteral("?");
        statement += QStringLiteral(" WHERE c.[id] IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(statement);
    if (videoIds)
        for (const QString &id : *videoIds)
            query.addBindValue(id);
    if (!query.exec()) {
        qDebug() << "WatchCoverage: percents failed" << query.lastError().text();
        return false;
    }
    while (query.next()) {
        const QString id = query.value(0).toString();
        result->insert(id, parseLogged(id, query.value(1).toString()).Percent(query.value(2).toInt()));
    }
    return true;
}
} // namespace

CoverageRanges WatchCoverageTable::Read(const QString &videoId)
{
    CoverageRanges ranges;
    QSqlDatabase db;
    if (StudyTables::Open(db))
        readRow(db, videoId, &ranges);
    return ranges;
}

bool WatchCoverageTable::AddPlayed(const QString &videoId, const CoverageRanges &played)
{
    if (videoId.isEmpty() || played.IsEmpty())
        return true;
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return false;
    // The read and the write of the two-argument overload run in one transaction, so a failure in
    // either rolls both back.
    if (!db.transaction()) {
        qDebug() << "WatchCoverage: begin failed" << db.lastError().text();
        return false;
    }
    // A failed commit is rolled back and reported like a failed write.
    if (!AddPlayed(db, videoId, played) || !db.commit()) {
        qDebug() << "WatchCoverage: played seconds of" << videoId << "not stored:" << played.ToText();
        db.rollback();
        return false;
    }
    return true;
}

bool WatchCoverageTable::AddPlayed(QSqlDatabase &db, const QString &videoId, const CoverageRanges &played)
{
    if (videoId.isEmpty() || played.IsEmpty())
        return true;
    CoverageRanges ranges;
    if (!readRow(db, videoId, &ranges))
        return false;
    ranges.Add(played);
    return writeRow(db, videoId, ranges);
}

bool WatchCoverageTable::Write(const QString &videoId, const CoverageRanges &ranges)
{
    QSqlDatabase db;
    return StudyTables::Open(db) && writeRow(db, videoId, ranges);
}

QHash<QString, int> WatchCoverageTable::Percents()
{
    QHash<QString, int> result;
    QSqlDatabase db;
    if (StudyTables::Open(db))
        addPercents(db, nullptr, &result);
    return result;
}

QHash<QString, int> WatchCoverageTable::Percents(const QStringList &videoIds)
{
    // SQLite limits the placeholders of one statement, and a long list of
    // them costs more than reading every row: long lists filter all rows.
    constexpr int kLongList = 500;
    QHash<QString, int> result;
    if (videoIds.isEmpty())
        return result;
    // Example: 800 ids read every row once and filter by hash lookup; ids without a coverage row
    // are absent from the result in both paths.
    if (videoIds.size() > kLongList) {
        const QHash<QString, int> all = Percents();
        for (const QString &id : videoIds) {
            const auto found = all.constFind(id);
            if (found != all.constEnd())
                result.insert(id, found.value());
        }
        return result;
    }
    QSqlDatabase db;
    if (StudyTables::Open(db))
        addPercents(db, &videoIds, &result);
    return result;
}

QString WatchCoverageTable::CurrentFile()
{
    return CurrentUserDatabasePath();
}

QHash<QString, int> WatchCoverageTable::PercentsInFile(const QString &path)
{
    static QAtomicInt connections;
    QHash<QString, int> result;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return result;
    // A per-call counter gives each call its own connection name, so concurrent calls never share
    // a connection.
    const QString name = QStringLiteral("coverage-reader-%1").arg(connections.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Only read: the file's checks, repairs and study tables stay the GUI
        // thread's business, and a missing table is an empty answer. (A
        // read-only open could not make the log files of a file that no
        // other connection holds open.)
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
        if (db.open()) {
            QSqlQuery exists(db);
            // A file without the table gives an empty hash and no log line.
            if (exists.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'WatchCoverage';"))
                && exists.next()) {
                exists.finish();
                addPercents(db, nullptr, &result);
            }
        } else {
            qDebug() << "WatchCoverage: cannot read" << path << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
