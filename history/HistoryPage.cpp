#include "history/HistoryPage.h"

#include "core/PageRegistry.h"
#include "history/HistoryClock.h"
#include "history/HistoryDayGroup.h"
#include "history/HistoryGridReaper.h"
#include "history/HistoryPictureCache.h"
#include "history/HistoryRecords.h"
#include "history/HistoryTileGrid.h"
#include "history/RecordItemWidget.h"
#include "history/RecordTitleWidget.h"
#include "shell/FlowLayout.h"

#include "ui_HistoryPage.h"

#include <QDebug>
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
} // namespace

HistoryPage::HistoryPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::HistoryPage)
{
    m_ui->setupUi(this);
    m_layout = new FlowLayout(m_ui->scrollAreaWidgetContents, -1, 0, 0);
    m_layout->setContentsMargins(30, 15, 30, 15);
    // The contents grow downwards as tiles arrive: only what a growth
    // uncovers needs painting, not every tile already on the screen.
    m_ui->scrollAreaWidgetContents->setAttribute(Qt::WA_StaticContents);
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
    m_pendingRecords = HistoryRecords::Load();
    m_renderTimer = startTimer(kRenderIntervalMs);
}

void HistoryPage::ClearPage()
{
    // Forget the download before aborting it: the abort reports a finished
    // reply at once, which must not start the next tile's download.
    QNetworkReply *reply = m_pictureReply;
    m_pictureReply = nullptr;
    m_pictureItem = nullptr;
    m_pictureQueue.clear();
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
    StopTimer(m_downloadTimer);
    StopTimer(m_scanTimer);
    StopTimer(m_renderTimer);

    // The headings go at once; the grids are hidden at once and their
    // tiles freed over the next moments.
    while (QLayoutItem *item = m_layout->takeAt(m_layout->count() - 1)) {
        QWidget *widget = item->widget();
        delete item;
        if (auto *grid = qobject_cast<HistoryTileGrid *>(widget))
            m_reaper->Retire(grid);
        else if (qobject_cast<RecordTitleWidget *>(widget) || qobject_cast<RecordItemWidget *>(widget))
            delete widget;
    }
    m_currentGrid = nullptr;
    m_currentGroup = 0;
    m_pendingRecords.clear();
}

void HistoryPage::AddNextRecord()
{
    const QVariantMap record = m_pendingRecords.takeFirst().toMap();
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
        m_currentGrid = new HistoryTileGrid(m_ui->scrollAreaWidgetContents, RowWidth());
        m_layout->addWidget(m_currentGrid);
    }

    auto *tile = new RecordItemWidget(m_currentGrid, record.value(QStringLiteral("title")).toString(), QString(),
        HistoryRecords::Progress(record));
    tile->setProperty("info", record);
    tile->SetCoverage(record.value(QStringLiteral("covered"), -1).toInt());
    m_currentGrid->AddTile(tile);

    if (m_scanTimer == -1)
        m_scanTimer = startTimer(kScanAfterChangeMs);
}

void HistoryPage::ScanVisible()
{
    m_pictureQueue.clear();
    const QRect shown = ShownContentsRect();
    if (shown.isEmpty())
        return;
    // Only the grids in view are asked, and each only for the rows in view:
    // a scan costs the screen, not the length of the history.
    for (int i = 0; i < m_layout->count(); ++i) {
        auto *grid = qobject_cast<HistoryTileGrid *>(m_layout->itemAt(i)->widget());
        if (!grid || !grid->isVisible() || !grid->geometry().intersects(shown))
            continue;
        // Within the grid's present size: a row just added shows once the
        // layout has made room for it.
        for (QWidget *widget : grid->TilesIn(shown.translated(-grid->pos()) & grid->rect())) {
            auto *tile = qobject_cast<RecordItemWidget *>(widget);
            // A tile that shows its picture, or whose picture is on its way,
            // has nothing to fetch.
            if (!tile || !tile->isVisible() || tile == m_pictureItem || tile->HasPicture())
                continue;
            m_pictureQueue.append(tile);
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

void HistoryPage::FetchNextPicture()
{
    // One download at a time: a scan during a download only refills the
    // queue, which goes on when the download ends.
    if (m_pictureReply)
        return;
    while (!m_pictureQueue.isEmpty()) {
        RecordItemWidget *tile = m_pictureQueue.takeFirst();
        if (!tile)
            continue;
        const QVariantMap record = tile->property("info").toMap();
        const QString videoId = record.value(QStringLiteral("id")).toString();
        const QString cached = CachedPicturePath(videoId);
        if (!cached.isEmpty()) {
            tile->SetPicture(cached);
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
        m_pictureItem = tile;
        m_pictureReply = m_network->get(QNetworkRequest(address));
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
    const QString videoId = m_pictureItem ? m_pictureItem->property("info").toMap().value(QStringLiteral("id")).toString()
                                          : QString();
    bool kept = false;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "HistoryPage: picture download failed:" << reply->url() << reply->errorString();
    } else if (m_pictureItem) {
        const QString path = HistoryPictureCache::Store(videoId, reply->readAll());
        if (!path.isEmpty()) {
            m_pictureItem->SetPicture(path);
            kept = true;
        }
    }
    reply->deleteLater();
    m_pictureItem = nullptr;
    emit pictureFinished(videoId, kept);
    FetchNextPicture();
}

void HistoryPage::ScrollValueChanged(int value)
{
    Q_UNUSED(value)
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
    if (m_scanTimer == -1)
        m_scanTimer = startTimer(kScanSoonMs);
}

bool HistoryPage::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport narrows when the scroll bar appears, which the page's own
    // size does not show.
    if (watched == m_ui->scrollArea->viewport() && event->type() == QEvent::Resize)
        UpdateHeadingWidths();
    return QWidget::eventFilter(watched, event);
}

void HistoryPage::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == m_renderTimer) {
        if (m_pendingRecords.isEmpty()) {
            StopTimer(m_renderTimer);
            emit buildFinished();
            return;
        }
        AddNextRecord();
    } else if (id == m_scanTimer) {
        StopTimer(m_scanTimer);
        ScanVisible();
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
