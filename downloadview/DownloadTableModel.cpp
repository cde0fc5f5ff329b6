/*
 * Serves the download table's cells from the rows it owns (DownloadRows), answering each delegate
 * role from a row's record, and tells the view which cells changed after each kind of edit. Video
 * rows past the build cursor answer only their kind and record until BuildNext reaches them; their
 * cells are then announced one at a time. Live updates are either merged at once or kept and
 * merged in clock-bounded slices by MergeKept, which reports one range covering the changed built
 * rows. Removing one video is a row removal, and any other count resets the model.
 */
#include "downloadview/DownloadTableModel.h"

#include "downloadview/DownloadProgressItem.h"
#include "downloadview/DownloadTableText.h"
#include "store/CoverageRanges.h"
#include "store/VideoStatus.h"

#include <QElapsedTimer>

using namespace DownloadTableText;

namespace {
const QString kChecked = QStringLiteral("checked");
} // namespace

// The headers follow Column order; the number column's header is empty, and SetProgressHeader may
// replace the progress one later.
DownloadTableModel::DownloadTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_headers{QString(), QStringLiteral("课件名称"), QStringLiteral("更新时间"), QStringLiteral("进度"),
                QStringLiteral("操作")}
{
}

void DownloadTableModel::SetProgressHeader(const QString &text)
{
    // Unchanged text emits nothing, so calling this again with the same text costs the header no
    // repaint.
    if (m_headers.at(ProgressColumn) == text)
        return;
    m_headers[ProgressColumn] = text;
    emit headerDataChanged(Qt::Horizontal, ProgressColumn, ProgressColumn);
}

void DownloadTableModel::SetCoverage(const QHash<QString, int> &percents)
{
    m_coverage = percents;
    // Every row's progress cell is told only WatchedRole changed, since new coverage may move any
    // finished lesson across the watched mark; an empty model emits nothing, as index(-1, ...)
    // would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, ProgressColumn), index(rowCount() - 1, ProgressColumn), {WatchedRole});
}

void DownloadTableModel::ResetRows(const std::function<void(DownloadRows &)> &fill)
{
    // The reset brackets both the clearing and the filling, so the view never sees the emptied
    // rows; a null fill leaves the table empty.
    beginResetModel();
    m_rows.Clear();
    if (fill)
        fill(m_rows);
    endResetModel();
}

void DownloadTableModel::StartBuilding(int firstRow)
{
    m_rows.StartBuilding(firstRow);
}

void DownloadTableModel::StopBuilding()
{
    m_rows.StopBuilding();
}

bool DownloadTableModel::BuildNext(int count)
{
    int first = 0;
    int last = 0;
    // DownloadRows reports the built range as [first, last], with last < first when nothing was
    // left; the loop then runs zero times and false is returned.
    m_rows.BuildNext(count, first, last);
    for (int row = first; row <= last; ++row)
        showCells(row);
    return first <= last;
}

// One cell at a time: a change over a range of cells makes the view repaint
// all it shows, while a built row is mostly out of sight.
void DownloadTableModel::showCells(int row)
{
    for (int column = TitleColumn; column < ColumnCount; ++column)
        emit dataChanged(index(row, column), index(row, column));
    // The loop starts at TitleColumn, so the number cell is announced on its own after it;
    // together every column of the row is covered.
    emit dataChanged(index(row, NumberColumn), index(row, NumberColumn));
}

int DownloadTableModel::Merge(const QString &videoId, const QVariantMap &property)
{
    return m_rows.Merge(videoId, property);
}

bool DownloadTableModel::MergeKept(int budgetMs)
{
    // A few hundred merges between looks at the clock: one takes well under
    // a microsecond.
    const int kSlice = 256;
    QElapsedTimer clock;
    clock.start();
    int first = 0;
    // first and last start as an empty range (last < first) and widen over every slice, so one
    // ShowRows call covers all changed rows; e.g. slices changing rows 40..42 then 10..12 leave
    // first 10, last 42, and the rows between are shown again too.
    int last = -1;
    while (m_rows.KeptCount() > 0) {
        int sliceFirst = 0;
        int sliceLast = -1;
        // A negative budget merges everything in a single call; otherwise 256 at a time, with the
        // clock read only after each slice, so a pass may run over the budget by up to one slice.
        m_rows.MergeKept(budgetMs < 0 ? -1 : kSlice, sliceFirst, sliceLast);
        if (sliceFirst <= sliceLast) {
            first = last < first ? sliceFirst : qMin(first, sliceFirst);
            last = qMax(last, sliceLast);
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    ShowRows(first, last);
    // True tells the caller kept updates remain for another pass.
    return m_rows.KeptCount() > 0;
}

void DownloadTableModel::ShowRows(int first, int last)
{
    // The range is clamped to existing rows; an empty or fully out-of-range span emits nothing.
    first = qMax(0, first);
    last = qMin(last, m_rows.RowCount() - 1);
    if (first > last)
        return;
    // A single row goes cell by cell through showCells; a span is one dataChanged over every
    // column.
    if (first == last)
        showCells(first);
    else
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void DownloadTableModel::SetRowValue(int row, const QString &key, const QVariant &value, int column)
{
    m_rows.SetValue(row, key, value);
    // The bounds check keeps an out-of-range row from putting an invalid index in the signal; only
    // the named column is announced, so the caller must pass the column that shows the key.
    if (row >= 0 && row < m_rows.RowCount())
        emit dataChanged(index(row, column), index(row, column));
}

void DownloadTableModel::SetAllChecked(bool checked)
{
    m_rows.SetAllChecked(checked);
    // Only the number column is announced, over every row, including spacer and header rows, whose
    // check state reads empty.
    if (m_rows.RowCount() > 0)
        emit dataChanged(index(0, NumberColumn), index(m_rows.RowCount() - 1, NumberColumn));
}

void DownloadTableModel::RemoveVideos(const QStringList &videoIds)
{
    if (videoIds.size() == 1) {
        // The row is looked up before removal because beginRemoveRows needs its number; an unknown
        // id changes nothing.
        const int row = m_rows.RowOf(videoIds.first());
        if (row < 0)
            return;
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.Remove(videoIds);
        endRemoveRows();
        return;
    }
    // Many rows at once: one reset costs the view one pass, where a removal
    // for each would move every later row each time.
    beginResetModel();
    m_rows.Remove(videoIds);
    endResetModel();
}

int DownloadTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: any valid parent has no rows or columns.
    return parent.isValid() ? 0 : m_rows.RowCount();
}

int DownloadTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags DownloadTableModel::flags(const QModelIndex &index) const
{
    // Cells are enabled only, so they are neither selectable nor editable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant DownloadTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QVariant();
}

QVariant DownloadTableModel::data(const QModelIndex &index, int role) const
{
    // An index past the last row, which a stale index can point at after rows were taken out,
    // reads as empty.
    if (!index.isValid() || index.row() >= m_rows.RowCount())
        return QVariant();
    const int row = index.row();
    const DownloadRows::Kind kind = m_rows.KindOf(row);
    // KindRole and RecordRole answer for every row, built or not, so a delegate can tell a row's
    // kind and read its record before its cells are built.
    if (role == KindRole)
        return int(kind);
    if (role == RecordRole)
        return m_rows.Record(row);
    switch (kind) {
    case DownloadRows::Spacer:
        return QVariant();
    // Header rows answer only in the title column: their title and their new-lesson flag.
    case DownloadRows::ClassHeader:
        if (index.column() == TitleColumn && role == Qt::DisplayRole)
            return m_rows.Record(row).value(QStringLiteral("classtitle"));
        if (index.column() == TitleColumn && role == HasNewRole)
            return m_rows.Record(row).value(QStringLiteral("hasnew")).toBool();
        return QVariant();
    case DownloadRows::Video:
        break;
    }
    // An unbuilt video row answers nothing in any other role; BuildNext later reveals it with
    // dataChanged.
    if (!m_rows.IsBuilt(row))
        return QVariant();
    return videoData(row, index.column(), role);
}

QVariant DownloadTableModel::videoData(int row, int column, int role) const
{
    const QVariantMap record = m_rows.Record(row);
    switch (column) {
    case NumberColumn:
        // Only the download list has check boxes; on class pages CheckStateRole falls through to
        // an empty value.
        if (role == Qt::CheckStateRole && m_downloadList)
            return record.value(kChecked).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == LastOfClassRole)
            return m_rows.IsLastOfClass(row);
        break;
    case TitleColumn:
        if (role == Qt::DisplayRole)
            return m_downloadList ? TitleWithState(record) : record.value(QStringLiteral("title")).toString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case DateColumn:
        if (role == Qt::DisplayRole)
            return DateText(record.value(QStringLiteral("updatetime")));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        break;
    case ProgressColumn: {
        // Finished wins over paused: a complete video whose record still carries "pause" looks
        // finished, shows no speed and offers the watch text.
        const bool finished = isFinished(record);
        const bool paused = isPaused(record);
        switch (role) {
        case ProgressLookRole:
            return int(finished ? DownloadProgressItem::Finished
                       : paused ? DownloadProgressItem::Paused
                                : DownloadProgressItem::Running);
        case ProgressValueRole:
            // A video on the disk shows how much of it was watched; the class
            // pages show that for the others too until the queue reports.
            if (finished || (!m_downloadList && !m_rows.IsLive(row)))
                return WatchPercent(record);
            // Example: a finished video with playtime 300 of videotime 1200 shows 25; a running
            // one with downsize 50 of totalsize 200 also shows 25.
            return DownloadPercent(record);
        case SpeedTextRole:
            return SpeedText(record.value(QStringLiteral("speed")).toLongLong());
        case SpeedShownRole:
            return !finished && !paused;
        case WatchedRole:
            // Only a finished lesson can count as watched, and only when its coverage, looked up
            // by the record's "id" (0 when absent), reaches CoverageRanges::kWatchedPercent.
            return finished
                && m_coverage.value(record.value(QStringLiteral("id")).toString(), 0) >= CoverageRanges::kWatchedPercent;
        default:
            break;
        }
        break;
    }
    case OperationColumn: {
        const bool finished = isFinished(record);
        switch (role) {
        case FirstTextRole:
            return finished ? QStringLiteral("观看") : isPaused(record) ? QStringLiteral("继续") : QStringLiteral("暂停");
        case SecondTextRole:
            return QStringLiteral("删除");
        case IconPathRole:
            // A lesson still downloading plays too, while it downloads.
            return QStringLiteral(":/image/ico_table_play.png");
        case ImagePathRole:
            // Only a finished lesson gets the image; the others return an empty path.
            return finished ? QStringLiteral(":/image/ico_download_finish.png") : QString();
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return QVariant();
}
