#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QScopedPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class FlowLayout;
class HistoryGridReaper;
class HistoryTileGrid;
class QNetworkAccessManager;
class QNetworkReply;
class RecordItemWidget;

namespace Ui {
class HistoryPage;
}

// The watch-history tab of the user centre. Every time it is shown it builds
// the history anew, newest first under day headings, one record per timer
// tick; it is emptied when hidden. The flow layout holds only the headings
// and one tile grid per day group, and a grid has tiles only for the cells
// in view, reused as the student scrolls: entering, scrolling and leaving
// cost the screen, not the length of the history. The records are merged
// and ordered on a worker thread. Pictures are fetched one at a time, only
// for tiles that can be seen, and kept in the cache folder; the ones shown
// lately are also kept in memory, ready for a tile that shows them again.
class HistoryPage : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryPage(QWidget *parent = nullptr);
    ~HistoryPage() override;

    // The page follows its own show and hide instead.
    Q_INVOKABLE void SwitchActive();
    Q_INVOKABLE void SwitchUnActive();
    // Empties the page and builds it again from the current records.
    Q_INVOKABLE void Refresh();

    // Records still to be added by the build in progress.
    int PendingRecordCount() const { return m_records.size() - m_nextRecord; }
    bool IsPictureDownloadInFlight() const { return m_pictureReply != nullptr; }
    // Records of an earlier build still being freed.
    int RetiredTileCount() const;

    // How long a picture may take before the next tile gets its turn.
    static constexpr int kPictureTimeoutMs = 5000;

signals:
    // The last record of the build has its cell, and the tiles show the
    // shares really watched.
    void buildFinished();
    // The shares really watched reached the tiles (they follow the records
    // on a long history).
    void coverageShown();
    // A picture download started for the video, and how it ended (kept in
    // the cache or not).
    void pictureRequested(const QString &videoId);
    void pictureFinished(const QString &videoId, bool kept);

public slots:
    void ScrollValueChanged(int value);
    void ReplyFinished(QNetworkReply *reply);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadRecords();
    void RecordsLoaded(int ticket, const QVariantList &records);
    void CoverageLoaded(int ticket, const QHash<QString, int> &percents);
    void FinishBuildWhenComplete();
    void ClearPage();
    void AddNextRecord();
    // Gives the cells in view their tiles (and takes the others' back).
    void ShowTilesInView();
    void ShowTilesSoon();
    void TileShown(RecordItemWidget *tile);
    void ScanVisible();
    void FetchNextPicture();
    // The tile now showing the video, if one is in view.
    RecordItemWidget *ShownTileOf(const QString &videoId) const;
    void ShowPicture(RecordItemWidget *tile, const QString &videoId, const QString &path);
    QString CachedPicturePath(const QString &videoId) const;
    // Width of one row of tiles: a heading is that wide so it stands alone.
    int RowWidth() const;
    // Headings and grids follow the width of the viewport.
    void UpdateHeadingWidths();
    // The part of the contents the viewport shows, in the contents'
    // coordinates; empty while the page is hidden.
    QRect ShownContentsRect() const;
    QList<HistoryTileGrid *> Grids() const;
    void StopTimer(int &timerId);

    QScopedPointer<Ui::HistoryPage> m_ui;
    FlowLayout *m_layout = nullptr;
    HistoryGridReaper *m_reaper = nullptr;
    // Records (their "info") of visible tiles still waiting for a picture.
    QList<QVariantMap> m_pictureQueue;
    int m_scanTimer = -1;
    int m_downloadTimer = -1;
    int m_fetchTimer = -1;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_pictureReply = nullptr;
    // The video the download in flight is for: its tile may have scrolled
    // away, or be showing another record, by the time it ends.
    QString m_pictureVideoId;
    QCache<QString, QImage> m_shownPictures;
    int m_currentGroup = 0;
    // Where the records of the current group go.
    HistoryTileGrid *m_currentGrid = nullptr;
    // The records of the build, newest first, and the next one to add. The
    // list is read, never changed: it is shared with the loader's copy, and
    // taking records out of it would copy all of them first.
    QVariantList m_records;
    int m_nextRecord = 0;
    int m_renderTimer = -1;
    // Which load the page waits for (a newer visit forgets an older load).
    int m_loadTicket = 0;
    bool m_loading = false;
    // Video id → share really watched; empty until it arrives.
    QHash<QString, int> m_coverage;
    bool m_coverageLoading = false;
    bool m_showTilesQueued = false;
};
