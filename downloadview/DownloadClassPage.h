#pragma once

#include <QString>
#include <QVariantList>

class DownloadRows;
class QSqlDatabase;

// One page of a lesson class on the all and downloaded tabs: its videos,
// ten a page, read with their class, and laid out under class header rows.
namespace DownloadClassPage {

const int kPageSize = 10;

// The videos of `classId` and its direct children on page `page` (from 1)
// under the condition and in the order given (fixed texts only).
// On `db` when given (a worker's own connection), else on the store's.
QVariantList Query(const QString &classId, int page, const QString &condition, const QString &order,
                   QSqlDatabase *db = nullptr);

// Appends the rows of a page: a header row before each run of one class,
// then its video rows, the last of each run in its last-item look.
void Fill(DownloadRows &rows, const QVariantList &records);

} // namespace DownloadClassPage
