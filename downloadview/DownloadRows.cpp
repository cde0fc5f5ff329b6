/*
 * Holds the table's rows in order, together with a hash from video id to row index that appends,
 * Remove and Clear keep in step with the rows. Updates can be merged straight into a row with
 * Merge, or queued with Keep and applied in slices by MergeKept, which reports the span of built
 * rows it touched. A build cursor walks the rows forward in chunks through BuildNext, and Remove
 * compacts the rows in one pass and moves the cursor back past removed rows. Accessors given a row
 * out of range answer as for a spacer or an empty record.
 */
#include "downloadview/DownloadRows.h"

#include <QDebug>

#include <algorithm>

namespace {
const QString kId = QStringLiteral("id");
const QString kChecked = QStringLiteral("checked");
}

void DownloadRows::Clear()
{
    // Also empties the kept-update queue and resets the build cursor.
    m_rows.clear();
    m_rowOfVideo.clear();
    m_kept.clear();
    m_nextKept = 0;
    m_building = false;
    m_nextBuildRow = 0;
}

int DownloadRows::AppendSpacer()
{
    m_rows.append(Row());
    return m_rows.size() - 1;
}

int DownloadRows::AppendClassHeader(const QVariantMap &header)
{
    Row row;
    row.kind = ClassHeader;
    row.record = header;
    m_rows.append(row);
    return m_rows.size() - 1;
}

int DownloadRows::AppendVideo(const QVariantMap &record, bool lastOfClass)
{
    // A record without an id is filed under an empty id.
    const QString videoId = record.value(kId).toString();
    if (m_rowOfVideo.contains(videoId)) {
        // The list is read by a query over a primary key: a second row for
        // one video would leave the first unreachable by its updates.
        qDebug() << "DownloadRows: video listed twice, the second row kept" << videoId;
    }
    Row row;
    row.kind = Video;
    row.lastOfClass = lastOfClass;
    row.record = record;
    row.videoId = videoId;
    row.checked = record.value(kChecked).toBool();
    m_rows.append(row);
    // For a duplicate id, insert overwrites the entry, so the hash points at the newer row.
    m_rowOfVideo.insert(videoId, m_rows.size() - 1);
    return m_rows.size() - 1;
}

DownloadRows::Kind DownloadRows::KindOf(int row) const
{
    // Any row out of range reads as a Spacer, so callers need not check bounds first.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).kind : Spacer;
}

QVariantMap DownloadRows::Record(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record : QVariantMap();
}

bool DownloadRows::IsLastOfClass(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).lastOfClass;
}

bool DownloadRows::IsLive(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).live;
}

QVariantMap DownloadRows::value(int row) const
{
    // Only video rows give their record here; headers and spacers give an empty map.
    return KindOf(row) == Video ? m_rows.at(row).record : QVariantMap();
}

int DownloadRows::Merge(const QString &videoId, const QVariantMap &property)
{
    const int row = RowOf(videoId);
    // An id with no row returns -1 and changes nothing.
    if (row < 0)
        return -1;
    Row &entry = m_rows[row];
    for (auto it = property.constBegin(); it != property.constEnd(); ++it)
        entry.record.insert(it.key(), it.value());
    const auto checked = property.constFind(kChecked);
    // The cached checked flag follows the record whenever the update carries that key.
    if (checked != property.constEnd())
        entry.checked = checked->toBool();
    entry.live = true;
    return row;
}

void DownloadRows::Keep(const QString &videoId, const QVariantMap &property)
{
    // Only queued here; nothing changes in the row until MergeKept reaches this entry.
    m_kept.emplace_back(KeptUpdate{videoId, property});
}

int DownloadRows::MergeKept(int count, int &first, int &last)
{
    first = 0;
    last = -1;
    const int kept = int(m_kept.size());
    // A negative count merges everything left: with 10 kept and the cursor at 4, a count of 3 ends
    // at 7, and a count of 20 ends at 10.
    const int end = count < 0 ? kept : qMin(kept, m_nextKept + count);
    const int merged = end - m_nextKept;
    for (; m_nextKept < end; ++m_nextKept) {
        // Taken out as merged: a whole burst given back at once would cost
        // its last slice as much as a merge.
        const KeptUpdate update = std::move(m_kept[m_nextKept]);
        const int row = Merge(update.videoId, update.property);
        // Rows that are not built yet are still merged, but they stay out of the reported span.
        if (row < 0 || !IsBuilt(row))
            continue;
        // first = 0 with last = −1 marks an empty span until the first built row is found.
        if (last < first) {
            first = last = row;
        } else {
            first = qMin(first, row);
            last = qMax(last, row);
        }
    }
    // Once the queue is used up it is emptied and the cursor goes back to 0 for the next burst.
    if (m_nextKept >= kept) {
        m_kept.clear();
        m_nextKept = 0;
    }
    return merged;
}

void DownloadRows::SetValue(int row, const QString &key, const QVariant &value)
{
    // Writes to class headers are allowed; spacers and rows out of range are ignored.
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind == Spacer)
        return;
    m_rows[row].record.insert(key, value);
    if (key == kChecked)
        m_rows[row].checked = value.toBool();
}

void DownloadRows::SetAllChecked(bool checked)
{
    const QVariant value(checked);
    for (Row &row : m_rows) {
        if (row.kind != Video)
            continue;
        // A record that already says so is left alone: no write to its map.
        if (row.checked == checked && row.record.contains(kChecked))
            continue;
        row.record.insert(kChecked, value);
        row.checked = checked;
    }
}

void DownloadRows::StartBuilding(int firstRow)
{
    // A first row at or past the end means there is nothing to build.
    m_building = firstRow < m_rows.size();
    m_nextBuildRow = m_building ? qMax(0, firstRow) : 0;
}

void DownloadRows::StopBuilding()
{
    m_building = false;
}

void DownloadRows::BuildNext(int count, int &first, int &last)
{
    // When not building, the span is empty: first to first − 1.
    first = m_nextBuildRow;
    last = first - 1;
    if (!m_building)
        return;
    // With 10 rows, the cursor at 8 and a count of 2, last is 9, the cursor moves to 10 and
    // building ends.
    last = qMin(first + count, m_rows.size()) - 1;
    m_nextBuildRow = last + 1;
    if (m_nextBuildRow >= m_rows.size())
        m_building = false;
}

QList<int> DownloadRows::Remove(const QStringList &videoIds)
{
    QList<int> removed;
    for (const QString &videoId : videoIds) {
        const int row = RowOf(videoId);
        if (row >= 0)
            removed.append(row);
    }
    if (removed.isEmpty())
        return removed;
    std::sort(removed.begin(), removed.end());
    // Sorted and deduplicated, so the order of the ids and any repeats among them do not matter.
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());

    // One pass: every kept row moves up by the number of removed rows
    // before it, and only moved video rows are looked up again.
    int next = 0;
    // Rows before the first removed row keep their index, so the pass starts there.
    int write = removed.first();
    for (int read = removed.first(); read < m_rows.size(); ++read) {
        if (next < removed.size() && removed.at(next) == read) {
            m_rowOfVideo.remove(m_rows.at(read).videoId);
            ++next;
            continue;
        }
        if (write != read) {
            m_rows[write] = std::move(m_rows[read]);
            if (m_rows.at(write).kind == Video)
                m_rowOfVideo.insert(m_rows.at(write).videoId, write);
        }
        ++write;
    }
    // Drops the moved-from tail left after compaction.
    m_rows.resize(write);

    if (m_building) {
        // Removed rows {3, 5, 9} with the cursor at 6: two of them lie before 6, so the cursor
        // becomes 4.
        const int before = int(std::lower_bound(removed.begin(), removed.end(), m_nextBuildRow) - removed.begin());
        m_nextBuildRow -= before;
        if (m_nextBuildRow >= m_rows.size())
            m_building = false;
    }
    // Returns the removed rows' indices as they were before removal, sorted and unique.
    return removed;
}
