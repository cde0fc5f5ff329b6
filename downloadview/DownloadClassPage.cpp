/*
 * Reads one page of a class's videos and lays them out as table rows. Query builds a where clause
 * with paging and the caller's condition and order, binds the class id twice and reads on the
 * given connection or the store's own. Fill then walks the result in order, opening a header row
 * whenever the class changes and marking each run's final video.
 */
#include "downloadview/DownloadClassPage.h"

#include "downloadview/DownloadRows.h"
#include "store/ClassRecords.h"
#include "store/VideoRecords.h"

namespace DownloadClassPage {

namespace {
QStringList columns()
{
    return {QStringLiteral("id"),       QStringLiteral("num"),       QStringLiteral("title"),
            QStringLiteral("updatetime"), QStringLiteral("totalsize"), QStringLiteral("downsize"),
            QStringLiteral("status"),   QStringLiteral("pause"),     QStringLiteral("classid"),
            QStringLiteral("playtime"), QStringLiteral("videotime"), QStringLiteral("videopath"),
            QStringLiteral("waiting")};
}
} // namespace

// The offset is (page - 1) * kPageSize: page 3 gives offset 20 with limit 10, the 21st to 30th
// videos, and page 1 starts at 0.
QVariantList Query(const QString &classId, int page, const QString &condition, const QString &order,
                   QSqlDatabase *db)
{
    // The class identifier comes from the catalogue and may hold any text:
    // it is bound, never pasted into the statement.
    const QString where = QStringLiteral("where VideoList.classid = ClassList.id and (ClassList.parentid = :id1 "
                                         "or ClassList.[id] = :id2) %4 order by %5 limit %3 offset %2")
                              .arg(QString::number((page - 1) * kPageSize), QString::number(kPageSize),
                                   condition, order);
    // Both placeholders carry the same id, one matching child classes by their parent, the other
    // the class itself.
    const QVariantMap bindings{{QStringLiteral(":id1"), classId}, {QStringLiteral(":id2"), classId}};
    QVariantList rows;
    if (db)
        SelectVideosWithClassOn(*db, where, columns(), rows, bindings);
    else
        SelectVideosWithClass(where, columns(), rows, bindings);
    return rows;
}

void Fill(DownloadRows &rows, const QVariantList &records)
{
    const QString classKey = QStringLiteral("classid");
    QString previousClass;
    for (int i = 0; i < records.size(); ++i) {
        const QVariantMap record = records.at(i).toMap();
        const QString classId = record.value(classKey).toString();
        // A header opens at the first record and at each change of class, so a class split by the
        // sort order into two runs gets two headers.
        if (i == 0 || classId != previousClass) {
            rows.AppendClassHeader({{classKey, classId},
                                    {QStringLiteral("classtitle"), record.value(QStringLiteral("classtitle"))},
                                    {QStringLiteral("hasnew"), HasUnwatchedLesson(classId)}});
        }
        previousClass = classId;
        // A video is the last of its run when no record follows or the next one is of another
        // class: for classes A, A, B the second A and the B are last.
        const bool last = i + 1 == records.size() || records.at(i + 1).toMap().value(classKey).toString() != classId;
        rows.AppendVideo(record, last);
    }
}

} // namespace DownloadClassPage
