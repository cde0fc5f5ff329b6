#pragma once

#include <QList>
#include <QPointer>
#include <QScopedPointer>
#include <QVariantList>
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
// the history anew, newest first under day headings, one tile per timer tick
// so that a long history never freezes the window; it is emptied when
// hidden. The flow layout holds only the headings and one tile grid per day
// group, so adding a tile never lays out the tiles already there. Pictures
// are fetched one at a time, only for tiles that can be seen, and kept in
// the cache folder.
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

    // Tiles still to be added by the build in progress.
    int PendingRecordCount() const { return m_pendingRecords.size(); }
    bool IsPictureDownloadInFlight() const { return m_pictureReply != nullptr; }
    // Tiles of an earlier build still being freed.
    int RetiredTileCount() const;

    // How long a picture may take before the next tile gets its turn.
    static constexpr int kPictureTimeoutMs = 5000;

signals:
    // The last record of the build has its tile.
    void buildFinished();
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
    void ClearPage();
    void AddNextRecord();
    void ScanVisible();
    void FetchNextPicture();
    QString CachedPicturePath(const QString &videoId) const;
    // Width of one row of tiles: a heading is that wide so it stands alone.
    int RowWidth() const;
    // Headings and grids follow the width of the viewport.
    void UpdateHeadingWidths();
    // The part of the contents the viewport shows, in the contents'
    // coordinates; empty while the page is hidden.
    QRect ShownContentsRect() const;
    void StopTimer(int &timerId);

    QScopedPointer<Ui::HistoryPage> m_ui;
    FlowLayout *m_layout = nullptr;
    HistoryGridReaper *m_reaper = nullptr;
    QList<QPointer<RecordItemWidget>> m_pictureQueue;
    int m_scanTimer = -1;
    int m_downloadTimer = -1;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_pictureReply = nullptr;
    QPointer<RecordItemWidget> m_pictureItem;
    int m_currentGroup = 0;
    // Where the tiles of the current group go.
    HistoryTileGrid *m_currentGrid = nullptr;
    QVariantList m_pendingRecords;
    int m_renderTimer = -1;
};
