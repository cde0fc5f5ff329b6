#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <vector>

// The rows of the download table and the record each shows: the one truth
// the table model draws from (`rowRecords` with its index `rowOfVideo`).
// Rows are a spacer, class header rows or video rows; only video rows count
// as records and are found by video identifier. The download list reveals
// its rows a few at a time: rows at or after the build cursor exist but are
// not built yet, and updates for them only change their records.
class DownloadRows
{
public:
    enum Kind { Spacer, ClassHeader, Video };

    void Clear();
    int AppendSpacer();
    // `header` holds "classid", "classtitle" and "hasnew".
    int AppendClassHeader(const QVariantMap &header);
    int AppendVideo(const QVariantMap &record, bool lastOfClass = false);

    int RowCount() const { return m_rows.size(); }
    Kind KindOf(int row) const;
    // The record of any row (a header's own for header rows, empty for the spacer).
    QVariantMap Record(int row) const;
    // A video row's "checked" and "id", kept beside its record so that a
    // batch action over a long list walks the rows, not every record.
    bool IsChecked(int row) const { return row >= 0 && row < m_rows.size() && m_rows.at(row).checked; }
    QString VideoIdAt(int row) const { return KindOf(row) == Video ? m_rows.at(row).videoId : QString(); }
    bool IsLastOfClass(int row) const;
    // True once a live update was merged into the row.
    bool IsLive(int row) const;

    // The video rows, read as the ordered map they stand for: the record
    // of a video row, empty for any other row; the number of video rows.
    QVariantMap value(int row) const;
    int size() const { return m_rowOfVideo.size(); }
    bool isEmpty() const { return m_rowOfVideo.isEmpty(); }

    int RowOf(const QString &videoId) const { return m_rowOfVideo.value(videoId, -1); }
    const QHash<QString, int> &RowOfVideo() const { return m_rowOfVideo; }

    // Merges every key of `property` into the video's record; the video's
    // row, or -1 when it has none.
    int Merge(const QString &videoId, const QVariantMap &property);
    // Live updates heard in a burst are kept, in the order heard, and merged
    // later in slices (MergeKept): keeping one costs its sender a list
    // append, where a merge walks the video's record. They follow the video,
    // not its row, so removals meanwhile do not disturb them; an update for a
    // video without a row by then is dropped. Clear drops them all.
    void Keep(const QString &videoId, const QVariantMap &property);
    int KeptCount() const { return int(m_kept.size()) - m_nextKept; }
    // Merges up to `count` kept updates (all when negative); the rows they
    // changed that are built, as [first, last] (last < first when none).
    // Returns how many were merged.
    int MergeKept(int count, int &first, int &last);

    // Sets one key of a row's record (a check box's "checked", a header's "hasnew").
    void SetValue(int row, const QString &key, const QVariant &value);
    // Every video row's "checked", in row order ("全选" over a long list).
    void SetAllChecked(bool checked);

    // The build cursor: rows from `firstRow` on are not built until
    // BuildNext reaches them. Without building every row counts as built.
    void StartBuilding(int firstRow);
    void StopBuilding();
    bool IsBuilding() const { return m_building; }
    int NextBuildRow() const { return m_nextBuildRow; }
    bool IsBuilt(int row) const { return !m_building || row < m_nextBuildRow; }
    // Builds up to `count` more rows: the range built as [first, last]
    // (last < first when none was left); stops building after the last row.
    void BuildNext(int count, int &first, int &last);

    // Takes the videos' rows out in one pass; later rows move up, the build
    // cursor with them for every removed row before it. Returns the rows
    // removed, numbered as they were, ascending.
    QList<int> Remove(const QStringList &videoIds);

private:
    struct Row {
        Kind kind = Spacer;
        bool lastOfClass = false;
        bool live = false;
        bool checked = false;
        QString videoId;
        QVariantMap record;
    };

    struct KeptUpdate {
        QString videoId;
        QVariantMap property;
    };

    QVector<Row> m_rows;
    // A std::vector moves its elements when it grows; a QVector would copy these.
    std::vector<KeptUpdate> m_kept;
    int m_nextKept = 0;
    QHash<QString, int> m_rowOfVideo;
    bool m_building = false;
    int m_nextBuildRow = 0;
};
