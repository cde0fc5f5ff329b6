#pragma once

#include "downloadview/DownloadRows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <functional>

// The download table's five columns over its rows (DownloadRows): the
// number or check box, the title, the update date, the progress and the
// operations. The delegates paint the cells from the roles below; a row the
// download list has not built yet shows nothing.
class DownloadTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NumberColumn, TitleColumn, DateColumn, ProgressColumn, OperationColumn, ColumnCount };
    enum Role {
        KindRole = Qt::UserRole + 1, // DownloadRows::Kind
        RecordRole,                  // the row's record
        LastOfClassRole,             // a video row ending its class
        HasNewRole,                  // a class header of a class with unwatched lessons
        ProgressLookRole,            // DownloadProgressItem::Look
        ProgressValueRole,           // 0..100
        SpeedTextRole,
        SpeedShownRole,
        FirstTextRole,  // the operations: "观看", "继续" or "暂停"
        SecondTextRole, // "删除"
        IconPathRole,   // the icon between them, empty for none
        ImagePathRole,  // the picture standing for the second text, empty for none
        WatchedRole,    // a lesson on the disk whose seconds were really watched to the end
    };

    explicit DownloadTableModel(QObject *parent = nullptr);

    const DownloadRows &Rows() const { return m_rows; }

    // The download list words its titles with their state and shows the
    // download fraction; the class pages show titles and watch fractions.
    void SetDownloadList(bool downloadList) { m_downloadList = downloadList; }
    bool IsDownloadList() const { return m_downloadList; }
    void SetProgressHeader(const QString &text);
    // The share of each lesson really watched (video id to percent), read
    // once per page; lessons covered far enough are marked in their cells.
    void SetCoverage(const QHash<QString, int> &percents);

    // Replaces every row: `fill` appends them to the emptied rows.
    void ResetRows(const std::function<void(DownloadRows &)> &fill);
    void StartBuilding(int firstRow);
    void StopBuilding();
    // Builds up to `count` more rows and shows them; false when none was left.
    bool BuildNext(int count);
    int Merge(const QString &videoId, const QVariantMap &property);
    // A live update to merge later (DownloadRows::Keep).
    void KeepUpdate(const QString &videoId, const QVariantMap &property) { m_rows.Keep(videoId, property); }
    bool HasKept() const { return m_rows.KeptCount() > 0; }
    // Merges kept updates for about `budgetMs` (all of them when negative)
    // and shows the built rows they changed; true when some are left.
    bool MergeKept(int budgetMs = -1);
    // Shows rows first..last again after their records changed.
    void ShowRows(int first, int last);
    void SetRowValue(int row, const QString &key, const QVariant &value, int column);
    void SetAllChecked(bool checked);
    // Takes the videos' rows out in one pass.
    void RemoveVideos(const QStringList &videoIds);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QVariant videoData(int row, int column, int role) const;
    void showCells(int row);

    DownloadRows m_rows;
    bool m_downloadList = false;
    QHash<QString, int> m_coverage;
    QStringList m_headers;
};
