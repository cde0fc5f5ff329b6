#include "history/HistoryPage.h"

#include "core/PageRegistry.h"
#include "history/HistoryClock.h"
#include "history/HistoryDayGroup.h"
#include "history/HistoryGridReaper.h"
#include "history/HistoryPictureCache.h"
#include "history/HistoryRecordDisposal.h"
#include "history/HistoryRecords.h"
#include "history/HistoryRecordsLoader.h"
#include "history/HistoryTileGrid.h"
#include "history/RecordItemWidget.h"
#include "history/RecordTitleWidget.h"
#include "shell/FlowLayout.h"

#include "ui_HistoryPage.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimerEvent>

namespace {
constexpr int kRenderIntervalMs = 1;
constexpr int kScanAfterChangeMs = 500;
constexpr int kScanSoonMs = 1;
// Pictures read from the cache in one go before the window gets its turn.
constexpr int kPictureSliceMs = 4;
// Pictures kept in memory (about 100 KB each): a few screens' worth.
constexpr int kShownPictures = 120;
} // namespace

HistoryPage::HistoryPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::HistoryPage)
    , m_shownPictures(kShownPictures)
{
    m_ui->setupUi(this);
    m_layout = new FlowLayout(m_ui->scrollAreaWidgetContents, -1, 0, 0);
    m_layout->setContentsMargins(30, 15, 30, 15);
    // The contents grow downwards as records arrive: only what a growth
    // uncovers needs painting, not every tile already on the screen.
    m_ui->scrollAreaWidgetContents->setAttribute(Qt::WA_StaticContents);
    m_ui->scrollAreaWidgetContents->installEventFilter(this);
    m_ui->scrollArea->viewport()->installEventFilter(this);
    connect(m_ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &HistoryPage::ScrollValueChanged);

    m_reaper = new HistoryGridReaper(this);
    m_network = new QNetworkAccessManager(this);
    connect(m_network, &QNetworkAccessManager::finished, this, &HistoryPage::ReplyFinished);

    RegisterPage(QStringLiteral("history"), this);
}

HistoryPage::~HistoryPage()
{
    ClearPage();
}

int HistoryPage::RetiredTileCount() const
{
    return m_reaper->RetiredTileCount();
}

void HistoryPage::SwitchActive() { }

void HistoryPage::SwitchUnActive() { }

void HistoryPage::Refresh()
{
    qDebug() << "HistoryPage::Refresh";
    ClearPage();
    LoadRecords();
    if (m_scanTimer == -1)
        m_scanTimer = startTimer(kScanSoonMs);
}

void HistoryPage::LoadRecords()
{
    m_loading = true;
    m_coverageLoading = true;
    HistoryRecordsLoader::Start(++m_loadTicket, this, &HistoryPage::RecordsLoaded, &HistoryPage::CoverageLoaded);
}

void HistoryPage::RecordsLoaded(int ticket, const QVariantList &records)
{
    if (ticket != m_loadTicket || !m_loading) {
        qDebug() << "HistoryPage: a load for an earlier visit, dropped";
        HistoryRecordDisposal::Later(QVariantList(records));
        return;
    }
    m_loading = false;
    m_records = records;
    m_nextRecord = 0;
    m_renderTimer = startTimer(kRenderIntervalMs);
}

void HistoryPage::CoverageLoaded(int ticket, const QHash<QString, int> &percents)
{
    if (ticket != m_loadTicket || !m_coverageLoading) {
        qDebug() << "HistoryPage: shares watched for an earlier visit, dropped";
        HistoryRecordDisposal::Later(QHash<QString, int>(percents));
        return;
    }
    m_coverageLoading = false;
    m_coverage = percents;
    qDebug() << "HistoryPage: shares watched of" << m_coverage.size() << "lessons";
    // Shared, not copied: each grid's tiles in view show their share now,
    // the others as they come into view.
    for (HistoryTileGrid *grid : Grids())
        grid->SetCoverage(m_coverage);
    emit coverageShown();
    FinishBuildWhenComplete();
}

void HistoryPage::FinishBuildWhenComplete()
{
    if (m_loading || m_coverageLoading || m_renderTimer != -1 || PendingRecordCount() > 0)
        return;
    emit buildFinished();
}

void HistoryPage::ClearPage()
{
    // Forget the download before aborting it: the abort reports a finished
    // reply at once, which must not start the next tile's download.
    QNetworkReply *reply = m_pictureReply;
    m_pictureReply = nullptr;
    m_pictureVideoId.clear();
    m_pictureQueue.clear();
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
    StopTimer(m_downloadTimer);
    StopTimer(m_scanTimer);
    StopTimer(m_renderTimer);
    StopTimer(m_fetchTimer);
    m_loading = false;
    m_coverageLoading = false;

    // The headings go at once; the grids are hidden at once and freed over
    // the next moments.
    while (QLayoutItem *item = m_layout->takeAt(m_layout->count() - 1)) {
        QWidget *widget = item->widget();
        delete item;
        if (auto *grid = qobject_cast<HistoryTileGrid *>(widget)) {
            // The shares are freed with the records, away from this thread.
            grid->SetCoverage(QHash<QString, int>());
            grid->removeEventFilter(this);
            disconnect(grid, nullptr, this, nullptr);
            m_reaper->Retire(grid);
        } else if (qobject_cast<RecordTitleWidget *>(widget)) {
            delete widget;
        }
    }
    m_currentGrid = nullptr;
    m_currentGroup = 0;
    HistoryRecordDisposal::Later(std::move(m_records));
    m_records = QVariantList();
    HistoryRecordDisposal::Later(std::move(m_coverage));
    m_coverage = QHash<QString, int>();
    m_nextRecord = 0;
}

void HistoryPage::AddNextRecord()
{
    const QVariantMap record = m_records.at(m_nextRecord++).toMap();
    const QString watchText = record.value(QStringLiteral("watchtime")).toString();
    const QDateTime watchTime = HistoryRecords::ReadWatchTime(watchText);
    qDebug() << "HistoryPage: record watched" << watchText;

    const HistoryDayGroup::Group group = HistoryDayGroup::Of(watchTime.date(), HistoryClock::Today());
    if (group != m_currentGroup) {
        m_currentGroup = group;
        auto *heading = new RecordTitleWidget(m_ui->scrollAreaWidgetContents, HistoryDayGroup::Colour(group),
            HistoryDayGroup::Title(group));
        heading->setMinimumWidth(RowWidth());
        m_layout->addWidget(heading);
        m_currentGrid = new HistoryTileGrid(m_ui->scrollAreaWidgetContents, RowWidth(), RecordItemWidget::kSize);
        // Where the layout puts the grid, and how tall it grows, changes
        // which of its cells are in view.
        m_currentGrid->installEventFilter(this);
        m_currentGrid->SetCoverage(m_coverage);
        connect(m_currentGrid, &HistoryTileGrid::tileShown, this, &HistoryPage::TileShown);
        m_layout->addWidget(m_currentGrid);
    }
    m_currentGrid->AddRecord(record);

    if (m_scanTimer == -1)
        m_scanTimer = startTimer(kScanAfterChangeMs);
}

QList<HistoryTileGrid *> HistoryPage::Grids() const
{
    QList<HistoryTileGrid *> grids;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto *grid = qobject_cast<HistoryTileGrid *>(m_layout->itemAt(i)->widget()))
            grids.append(grid);
    }
    return grids;
}

void HistoryPage::ShowTilesInView()
{
    const QRect shown = ShownContentsRect();
    for (HistoryTileGrid *grid : Grids()) {
        // Within the grid's present size: a row just added shows once the
        // layout has made room for it (which moves or resizes the grid,
        // and so comes back here).
        const QRect area = shown.isEmpty() ? QRect() : shown.translated(-grid->pos()) & grid->rect();
        grid->ShowArea(area);
    }
}

void HistoryPage::ShowTilesSoon()
{
    if (m_showTilesQueued)
        return;
    m_showTilesQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_showTilesQueued = false;
            ShowTilesInView();
        },
        Qt::QueuedConnection);
}

void HistoryPage::TileShown(RecordItemWidget *tile)
{
    // A picture shown lately is shown again at once; the others wait for
    // the next scan.
    const QString videoId = tile->property("info").toMap().value(QStringLiteral("id")).toString();
    if (const QImage *picture = m_shownPictures.object(videoId))
        tile->SetPictureImage(*picture);
}

void HistoryPage::ScanVisible()
{
    m_pictureQueue.clear();
    // Grids added since the last layout have no place yet, and their cells
    // in view no tiles.
    m_layout->activate();
    ShowTilesInView();
    const QRect shown = ShownContentsRect();
    if (shown.isEmpty())
        return;
    // Only the grids in view are asked, and each only for the rows in view:
    // a scan costs the screen, not the length of the history.
    for (HistoryTileGrid *grid : Grids()) {
        if (!grid->isVisible() || !grid->geometry().intersects(shown))
            continue;
        for (RecordItemWidget *tile : grid->TilesIn(shown.translated(-grid->pos()) & grid->rect())) {
            const QVariantMap record = tile->property("info").toMap();
            // A tile that shows its picture, or whose picture is on its way,
            // has nothing to fetch.
            if (!tile->isVisible() || tile->HasPicture()
                || (m_pictureReply && record.value(QStringLiteral("id")).toString() == m_pictureVideoId))
                continue;
            m_pictureQueue.append(record);
        }
    }
    FetchNextPicture();
}

QRect HistoryPage::ShownContentsRect() const
{
    QWidget *contents = m_ui->scrollAreaWidgetContents;
    if (!contents->isVisible())
        return QRect();
    // Each ancestor clips it to its own rectangle (the viewport above all).
    QRect shown = contents->rect();
    QPoint offset;
    for (const QWidget *widget = contents; !widget->isWindow() && widget->parentWidget();
         widget = widget->parentWidget()) {
        offset += widget->pos();
        shown &= QRect(-offset, widget->parentWidget()->size());
    }
    return shown;
}

RecordItemWidget *HistoryPage::ShownTileOf(const QString &videoId) const
{
    for (HistoryTileGrid *grid : Grids()) {
        for (RecordItemWidget *tile : grid->ShownTiles()) {
            if (tile->property("info").toMap().value(QStringLiteral("id")).toString() == videoId)
                return tile;
        }
    }
    return nullptr;
}

void HistoryPage::ShowPicture(RecordItemWidget *tile, const QString &videoId, const QString &path)
{
    tile->SetPicture(path);
    if (tile->HasPicture())
        m_shownPictures.insert(videoId, new QImage(tile->Picture()));
}

void HistoryPage::FetchNextPicture()
{
    // One download at a time: a scan during a download only refills the
    // queue, which goes on when the download ends.
    if (m_pictureReply)
        return;
    StopTimer(m_fetchTimer);
    QElapsedTimer slice;
    slice.start();
    while (!m_pictureQueue.isEmpty()) {
        // Pictures from the cache are read a few at a time, so that a
        // screen of them never stalls the window.
        if (slice.elapsed() >= kPictureSliceMs) {
            m_fetchTimer = startTimer(kScanSoonMs);
            return;
        }
        const QVariantMap record = m_pictureQueue.takeFirst();
        const QString videoId = record.value(QStringLiteral("id")).toString();
        // The tile may have scrolled away, or show another record by now.
        RecordItemWidget *tile = ShownTileOf(videoId);
        if (!tile || tile->HasPicture())
            continue;
        const QString cached = CachedPicturePath(videoId);
        if (!cached.isEmpty()) {
            ShowPicture(tile, videoId, cached);
            continue;
        }
        const QUrl address = QUrl::fromEncoded(record.value(QStringLiteral("picurl")).toString().toUtf8());
        // A picture address comes from the server: never let it read local files.
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            qDebug() << "HistoryPage: no picture address for" << videoId << address;
            continue;
        }
        qDebug() << "HistoryPage: fetching the picture of" << videoId << address;
        m_pictureVideoId = videoId;
        m_pictureReply = m_network->get(QNetworkRequest(address));
        // A picture larger than any tile needs is cut off as it arrives,
        // announced or not, instead of being held in memory to the end.
        QNetworkReply *reply = m_pictureReply;
        connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
            if (reply != m_pictureReply
                || (received <= HistoryPictureCache::kMaxBytes && total <= HistoryPictureCache::kMaxBytes))
                return;
            qDebug() << "HistoryPage: picture larger than" << HistoryPictureCache::kMaxBytes
                     << "bytes, cut off:" << reply->url() << received << "of" << total;
            reply->abort(); // ends in ReplyFinished
        });
        // Precise: a coarse timer may end a 5-second wait a quarter second early.
        m_downloadTimer = startTimer(kPictureTimeoutMs, Qt::PreciseTimer);
        emit pictureRequested(videoId);
        return;
    }
}

QString HistoryPage::CachedPicturePath(const QString &videoId) const
{
    return HistoryPictureCache::CachedPicturePath(videoId);
}

void HistoryPage::ReplyFinished(QNetworkReply *reply)
{
    if (reply != m_pictureReply) {
        // A download the page gave up when it was emptied.
        reply->deleteLater();
        return;
    }
    StopTimer(m_downloadTimer);
    m_pictureReply = nullptr;
    const QString videoId = m_pictureVideoId;
    m_pictureVideoId.clear();
    bool kept = false;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "HistoryPage: picture download failed:" << reply->url() << reply->errorString();
    } else {
        // Kept even when its tile has scrolled away: it is shown from the
        // cache when the tile comes back.
        const QString path = HistoryPictureCache::Store(videoId, reply->read(HistoryPictureCache::kMaxBytes + 1));
        if (!path.isEmpty()) {
            kept = true;
            if (RecordItemWidget *tile = ShownTileOf(videoId))
                ShowPicture(tile, videoId, path);
        }
    }
    reply->deleteLater();
    emit pictureFinished(videoId, kept);
    FetchNextPicture();
}

void HistoryPage::ScrollValueChanged(int value)
{
    Q_UNUSED(value)
    // The contents have moved already: the cells now in view get their
    // tiles before the next paint.
    ShowTilesInView();
    StopTimer(m_scanTimer);
    m_scanTimer = startTimer(kScanAfterChangeMs);
}

void HistoryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is not a new visit.
    if (!event->spontaneous())
        Refresh();
}

void HistoryPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        ClearPage();
}

void HistoryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UpdateHeadingWidths();
    ShowTilesSoon();
    if (m_scanTimer == -1)
        m_scanTimer = startTimer(kScanSoonMs);
}

bool HistoryPage::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_ui->scrollArea->viewport()) {
        // The viewport narrows when the scroll bar appears, which the
        // page's own size does not show.
        if (type == QEvent::Resize) {
            UpdateHeadingWidths();
            ShowTilesSoon();
        }
    } else if (type == QEvent::Resize || type == QEvent::Move) {
        // The contents or a grid grew or moved: other cells are in view.
        ShowTilesSoon();
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryPage::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == m_renderTimer) {
        if (PendingRecordCount() == 0) {
            StopTimer(m_renderTimer);
            // A scan that ran while the last records were added may have
            // come before they had their places; a short history has no
            // later record to ask for another.
            StopTimer(m_scanTimer);
            m_scanTimer = startTimer(kScanSoonMs);
            FinishBuildWhenComplete();
            return;
        }
        AddNextRecord();
    } else if (id == m_scanTimer) {
        StopTimer(m_scanTimer);
        ScanVisible();
    } else if (id == m_fetchTimer) {
        StopTimer(m_fetchTimer);
        FetchNextPicture();
    } else if (id == m_downloadTimer) {
        StopTimer(m_downloadTimer);
        if (m_pictureReply) {
            qDebug() << "HistoryPage: picture download timed out:" << m_pictureReply->url();
            m_pictureReply->abort(); // ends in ReplyFinished, which moves on
        }
    } else {
        QWidget::timerEvent(event);
    }
}

int HistoryPage::RowWidth() const
{
    return qMax(0, m_ui->scrollArea->viewport()->width() - 2 * m_layout->contentsMargins().left());
}

void HistoryPage::UpdateHeadingWidths()
{
    const int width = RowWidth();
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget *widget = m_layout->itemAt(i)->widget();
        if (auto *heading = qobject_cast<RecordTitleWidget *>(widget))
            heading->setMinimumWidth(width);
        else if (auto *grid = qobject_cast<HistoryTileGrid *>(widget))
            grid->SetRowWidth(width);
    }
}

void HistoryPage::StopTimer(int &timerId)
{
    if (timerId != -1)
        killTimer(timerId);
    timerId = -1;
}
