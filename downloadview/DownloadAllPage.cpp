/*
 * Shows the download page's table for three tabs. "All" and "finished" show one class a page at a
 * time, and the download list has check boxes and batch buttons. Class pages come from
 * refreshClassPage, read at once or, for a large store, on a worker whose answer classPageLoaded
 * accepts only for the latest ticket. The list is built by DownloadListBuilder. The queue's
 * resetItem, updateItem and removeItem signals keep the rows current: progress is kept in the
 * model and merged later, and completion removes a row or rereads the page. The table is as tall
 * as its rows.
 */
#include "downloadview/DownloadAllPage.h"

#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "downloadview/DownloadBatchSelection.h"
#include "downloadview/DownloadCheckItem.h"
#include "downloadview/DownloadClassPage.h"
#include "downloadview/DownloadClassPageLoader.h"
#include "downloadview/DownloadFilterWidget.h"
#include "downloadview/DownloadListBuilder.h"
#include "downloadview/DownloadProgressItem.h"
#include "downloadview/DownloadTableModel.h"
#include "downloadview/DownloadTableText.h"
#include "downloadview/DownloadTableView.h"
#include "downloadview/LessonsTableName.h"
#include "downloadview/LessonsTableNumberItem.h"
#include "downloadview/LessonsTableOperationItem.h"
#include "downloadview/PagingWidget.h"
#include "shell/PageRouter.h"
#include "store/ClassRecords.h"
#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "store/WatchCoverageTable.h"

#include "ui_DownloadAllPage.h"

#include <QCheckBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QHeaderView>

using namespace DownloadTableText;

namespace {
// A batch over a long list is logged by its size and first videos.
void logBatch(const char *action, const QStringList &videoIds)
{
    // Batches of up to 20 ids are logged whole; longer ones log their count and first 20.
    constexpr int kShown = 20;
    if (videoIds.size() <= kShown)
        qDebug() << action << videoIds;
    else
        qDebug() << action << videoIds.size() << "videos, first" << videoIds.mid(0, kShown);
}

const int kPageSize = DownloadClassPage::kPageSize;
const int kClassRowHeight = 50;
const int kVideoRowHeight = 32;
const int kSpacerRowHeight = 10;
// One percentage per column, adding up to 100. For example, a 1000-pixel viewport gives 90, 400,
// 130, 190 and 190.
const int kColumnPercent[] = {9, 40, 13, 19, 19};

const QString kTabAll = QStringLiteral("buttonDownloadAll");
const QString kTabFinish = QStringLiteral("buttonDownloadFinish");
const QString kTabList = QStringLiteral("buttonDownloadList");

const QString kChecked = QStringLiteral("checked");
const QString kStatus = QStringLiteral("status");
} // namespace

DownloadAllPage::DownloadAllPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::DownloadAllPage)
    , m_queue(DownloadQueue::Instance())
    , m_model(new DownloadTableModel(this))
    , m_builder(new DownloadListBuilder(m_model, this))
    , m_numberItem(new LessonsTableNumberItem(this))
    , m_checkItem(new DownloadCheckItem(this))
{
    m_ui->setupUi(this);
    DownloadTableView *table = m_ui->tableDownloadAll;
    table->setModel(m_model);
    table->setItemDelegateForColumn(DownloadTableModel::NumberColumn, m_numberItem);
    table->setItemDelegateForColumn(DownloadTableModel::TitleColumn, new LessonsTableName(this));
    table->setItemDelegateForColumn(DownloadTableModel::ProgressColumn, new DownloadProgressItem(this));
    auto *operations = new LessonsTableOperationItem(this);
    table->setItemDelegateForColumn(DownloadTableModel::OperationColumn, operations);
    connect(operations, &LessonsTableOperationItem::ctrlClicked, this, &DownloadAllPage::CtrlClicked);
    connect(m_checkItem, &DownloadCheckItem::selectClicked, this, &DownloadAllPage::SelectClicked);

    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Without a lower minimum, the header would not let spacer rows shrink to their 10 pixels.
    table->verticalHeader()->setMinimumSectionSize(kSpacerRowHeight);
    table->verticalHeader()->setDefaultSectionSize(kVideoRowHeight);
    // The columns follow the table's inner width, which is only right once
    // the viewport itself has been resized: the page and the table hear of
    // a new size before it, and all three at once on the first show.
    table->viewport()->installEventFilter(this);
    // Rows come and go with a reset or a removal: the table keeps the height
    // of all its rows, and rows that are not videos their own heights.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DownloadAllPage::fitTable);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DownloadAllPage::fitTable);

    connect(m_ui->widgetPaging, &PagingWidget::pageChanged, this, &DownloadAllPage::PageChanged);
    for (QPushButton *button : sortButtons())
        connect(button, &QPushButton::clicked, this, &DownloadAllPage::SortClicked);
    connect(m_ui->buttonFilterWatched, &QPushButton::clicked, this, &DownloadAllPage::WatchedFilterClicked);
    connect(m_ui->buttonFilterUnwatched, &QPushButton::clicked, this, &DownloadAllPage::WatchedFilterClicked);
    connect(m_ui->widgetFilter, &DownloadFilterWidget::filterClicked, this, &DownloadAllPage::FilterClicked);
    connect(m_queue, &DownloadQueue::resetItem, this, &DownloadAllPage::ResetItem);
    connect(m_queue, &DownloadQueue::updateItem, this, &DownloadAllPage::UpdateItem);
    connect(m_queue, &DownloadQueue::removeItem, this, &DownloadAllPage::DeleteItem);
    connect(m_ui->checkBoxAll, &QCheckBox::clicked, this, &DownloadAllPage::SelectAllClicked);
    connect(m_ui->buttonStart, &QPushButton::clicked, this, &DownloadAllPage::StartClicked);
    connect(m_ui->buttonPause, &QPushButton::clicked, this, &DownloadAllPage::PauseClicked);
    connect(m_ui->buttonDelete, &QPushButton::clicked, this, &DownloadAllPage::DeleteClicked);

    // Paging and the filter bar stay hidden until a class is chosen.
    m_ui->widgetPaging->SetPages(0, 1, kPageSize);
    m_ui->widgetPaging->hide();
    m_ui->widgetFilterSort->hide();
    m_ui->batchWidget->hide();
    fitTable();
}

DownloadAllPage::~DownloadAllPage()
{
    // Stops the list's worker so that no result is delivered after the page is gone.
    m_builder->Stop();
}

const QHash<QString, int> &DownloadAllPage::RowOfVideo() const
{
    return m_model->Rows().RowOfVideo();
}

const DownloadRows &DownloadAllPage::RowRecords() const
{
    // As the page knows them now: updates still kept are merged first.
    m_model->MergeKept();
    return m_model->Rows();
}

bool DownloadAllPage::IsBuilding() const
{
    // Building lasts while the worker reads, or while the model still fills rows in steps.
    return m_builder->IsLoading() || m_model->Rows().IsBuilding();
}

int DownloadAllPage::NextBuildRow() const
{
    return m_model->Rows().NextBuildRow();
}

QList<QPushButton *> DownloadAllPage::sortButtons() const
{
    return {m_ui->buttonSortNormal,       m_ui->buttonSortAsc,           m_ui->buttonSortDesc,
            m_ui->buttonSortDownloadTime, m_ui->buttonSortAscWatchedTime, m_ui->buttonSortUpdateTime};
}

bool DownloadAllPage::isDownloadList() const
{
    return m_currentTab == kTabList;
}

void DownloadAllPage::SwitchActive(const QString &objectName)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Stopping the builder and clearing rows first keeps the previous tab's rows and its pending
    // worker result out of the new tab.
    m_builder->Stop();
    clearRows();
    m_currentTab = objectName;
    // A new tab starts with the normal order and both watched filters off.
    for (QPushButton *button : sortButtons())
        button->setChecked(button == m_ui->buttonSortNormal);
    m_ui->buttonFilterWatched->setChecked(false);
    m_ui->buttonFilterUnwatched->setChecked(false);

    const bool list = objectName == kTabList;
    m_model->SetDownloadList(list);
    // The download list shows check boxes in the number column; the class tabs show numbers.
    m_ui->tableDownloadAll->setItemDelegateForColumn(DownloadTableModel::NumberColumn,
                                                     list ? static_cast<QAbstractItemDelegate *>(m_checkItem)
                                                          : m_numberItem);
    m_ui->widgetPaging->hide();
    m_ui->widgetFilterSort->hide();
    if (objectName == kTabAll || objectName == kTabFinish) {
        const bool finished = objectName == kTabFinish;
        m_ui->batchWidget->hide();
        m_model->SetProgressHeader(finished ? QStringLiteral("观看进度") : QStringLiteral("进度"));
        m_ui->widgetPaging->SetPages(0, 1, kPageSize);
        // The class tabs show nothing until LessonsClassChanged picks a class; here the paging is
        // only reset to empty.
        invokeDownloadPage("ShowHideLessonsDir", true, true, finished);
    } else if (list) {
        m_ui->batchWidget->show();
        m_model->SetProgressHeader(QStringLiteral("下载进度"));
        m_builder->Build();
        invokeDownloadPage("ShowHideLessonsDir", true, false, false);
    } else {
        qDebug() << "DownloadAllPage: unknown tab" << objectName;
    }
    qDebug() << "SwitchActive time:" << elapsed.elapsed();
}

void DownloadAllPage::SwitchUnActive()
{
    m_builder->Stop();
    clearRows();
}

void DownloadAllPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The rows may be stale after the page was hidden, so each show rebuilds them.
    ResetItem();
}

bool DownloadAllPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only the viewport's own resize triggers a column update, because only then is its width
    // final.
    if (watched == m_ui->tableDownloadAll->viewport() && event->type() == QEvent::Resize)
        applyColumnWidths();
    return QWidget::eventFilter(watched, event);
}

void DownloadAllPage::applyColumnWidths()
{
    const int width = m_ui->tableDownloadAll->viewport()->width();
    for (int column = 0; column < DownloadTableModel::ColumnCount; ++column)
        m_ui->tableDownloadAll->setColumnWidth(column, width * kColumnPercent[column] / 100);
}

void DownloadAllPage::clearRows()
{
    // A pending page read, the builder's kept updates and the model's rows all go together.
    m_readingClassPage = false;
    m_builder->Forget();
    m_model->ResetRows(nullptr);
}

// The table never scrolls itself: it is as high as its rows and the scroll
// area around it scrolls, so the paging bar follows the last row. Video rows
// have the default height; the few others are set after every reset.
void DownloadAllPage::fitTable()
{
    DownloadTableView *table = m_ui->tableDownloadAll;
    const DownloadRows &rows = m_model->Rows();
    for (int row = 0; row < rows.RowCount(); ++row) {
        const DownloadRows::Kind kind = rows.KindOf(row);
        if (kind == DownloadRows::Spacer)
            table->setRowHeight(row, kSpacerRowHeight);
        else if (kind == DownloadRows::ClassHeader)
            table->setRowHeight(row, kClassRowHeight);
    }
    // Header height, plus the sum of all row heights, plus the frame on both sides.
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + table->verticalHeader()->length()
                          + 2 * table->frameWidth());
}

void DownloadAllPage::invokeDownloadPage(const char *method, bool withArguments, bool show, bool finished)
{
    QObject *page = FindPage(QStringLiteral("download"));
    if (!page) {
        qDebug() << "DownloadAllPage: no download page for" << method;
        return;
    }
    // The call is made by name; a method the download page lacks only logs.
    const bool invoked = withArguments
                             ? QMetaObject::invokeMethod(page, method, Q_ARG(bool, show), Q_ARG(bool, finished))
                             : QMetaObject::invokeMethod(page, method);
    if (!invoked)
        qDebug() << "DownloadAllPage: the download page has no" << method;
}

void DownloadAllPage::LessonsClassChanged(const QString &idClass)
{
    qDebug() << "DownloadAllPage::LessonsClassChanged" << idClass;
    // "-1" means the directory shows no class.
    if (idClass == QLatin1String("-1")) {
        m_ui->widgetPaging->hide();
        m_ui->widgetFilterSort->hide();
        // The directory was emptied: a later refresh (or a page still being
        // read) must not bring back a class it no longer shows.
        m_classId.clear();
        m_readingClassPage = false;
        return;
    }
    m_ui->widgetPaging->show();
    m_ui->widgetFilterSort->show();
    m_ui->widgetFilter->Clear();
    // The first entry stands for the whole class and starts selected; each child class follows
    // with its title.
    m_ui->widgetFilter->AddEntry(QStringLiteral("全部"), QVariantMap{{QStringLiteral("id"), idClass}}, true);
    QVariantList children;
    ClassChildren(idClass, children);
    for (const QVariant &child : qAsConst(children))
        m_ui->widgetFilter->AddEntry(child.toMap().value(QStringLiteral("title")).toString(), child, false);
    m_classId = idClass;
    refreshClassPage(1);
}

void DownloadAllPage::FilterClicked(const QVariant &ctx)
{
    // The chosen entry's id, the class or one of its children, becomes the class to show, from
    // page 1.
    m_classId = ctx.toMap().value(QStringLiteral("id")).toString();
    refreshClassPage(1);
}

void DownloadAllPage::PageChanged(int currentPage)
{
    m_page = currentPage;
    refreshClassPage(currentPage);
}

// The list is rebuilt and the class tabs reread their current page. The tab counts are refreshed
// in every case.
void DownloadAllPage::ResetItem()
{
    m_builder->Stop();
    if (isDownloadList())
        m_builder->Build();
    else if (m_currentTab == kTabAll || m_currentTab == kTabFinish)
        refreshClassPage(m_page);
    invokeDownloadPage("RefreshTabNum");
}

// Does nothing.
void DownloadAllPage::DownloadRefresh() {}

void DownloadAllPage::SortClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    // Checked again in case the click unchecked it: a sort button only turns off through another.
    button->setChecked(true);
    QPushButton *normal = m_ui->buttonSortNormal;
    const QList<QPushButton *> directions = {m_ui->buttonSortAsc, m_ui->buttonSortDesc};
    const QList<QPushButton *> columns = {m_ui->buttonSortDownloadTime, m_ui->buttonSortAscWatchedTime,
                                          m_ui->buttonSortUpdateTime};
    auto anyChecked = [](const QList<QPushButton *> &buttons) {
        for (QPushButton *b : buttons) {
            if (b->isChecked())
                return true;
        }
        return false;
    };
    // Normal turns everything else off. A direction is exclusive of the other direction and brings
    // the download time column if none is on. A column is exclusive of the other columns and
    // brings descending if no direction is on. For example, update time clicked from normal gives
    // update time and descending.
    if (button == normal) {
        for (QPushButton *other : sortButtons()) {
            if (other != normal)
                other->setChecked(false);
        }
    } else {
        normal->setChecked(false);
        if (directions.contains(button)) {
            for (QPushButton *other : directions)
                other->setChecked(other == button);
            if (!anyChecked(columns))
                m_ui->buttonSortDownloadTime->setChecked(true);
        } else {
            for (QPushButton *other : columns)
                other->setChecked(other == button);
            if (!anyChecked(directions))
                m_ui->buttonSortDesc->setChecked(true);
        }
    }
    ResetItem();
}

void DownloadAllPage::WatchedFilterClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (button && button->isChecked()) {
        // The two watched filters exclude each other, but both may be off.
        QPushButton *other =
            button == m_ui->buttonFilterWatched ? m_ui->buttonFilterUnwatched : m_ui->buttonFilterWatched;
        other->setChecked(false);
    }
    ResetItem();
}

void DownloadAllPage::refreshClassPage(int page)
{
    // A page still being read is not wanted any more.
    m_readingClassPage = false;
    ++m_classPageTicket;
    if (m_classId.isEmpty()) {
        clearRows();
        m_ui->widgetPaging->SetPages(0, 1, kPageSize);
        return;
    }
    const QString condition = Condition(m_currentTab == kTabFinish, m_ui->buttonFilterWatched->isChecked(),
                                        m_ui->buttonFilterUnwatched->isChecked());
    const QString order = Order(m_ui->buttonSortAsc->isChecked(), m_ui->buttonSortDesc->isChecked(),
                                m_ui->buttonSortDownloadTime->isChecked(),
                                m_ui->buttonSortAscWatchedTime->isChecked());

    // Counting and sorting a class of thousands of videos takes longer than
    // a frame: a large store is read on a worker, and the page shown so far
    // stays until the new one is there.
    if (VideoListSnapshot::RowCount() > DownloadListBuilder::kReadAtOnce) {
        const QString file = VideoListSnapshot::CurrentUserFile();
        if (!file.isEmpty()) {
            m_page = page;
            m_readingClassPage = true;
            DownloadClassPageLoader::Start(m_classPageTicket, file, {m_classId, page, condition, order}, this,
                                           &DownloadAllPage::classPageLoaded);
            return;
        }
    }
    const int count = CountVideosInClass(m_classId, condition);
    // A count of 0 still gives one page, since -1 divided by the page size is 0. A count of twice
    // the page size plus one gives 3, and a page of 5 is then clamped to 3.
    const int pages = (count - 1) / kPageSize + 1;
    page = qBound(1, page, qMax(1, pages));
    showClassPage(count, page, DownloadClassPage::Query(m_classId, page, condition, order));
}

void DownloadAllPage::classPageLoaded(int ticket, int count, int page, const QVariantList &records)
{
    // Only the answer to the latest request, while it is still wanted, is shown.
    if (!m_readingClassPage || ticket != m_classPageTicket)
        return;
    m_readingClassPage = false;
    showClassPage(count, page, records);
}

void DownloadAllPage::showClassPage(int count, int page, const QVariantList &records)
{
    m_page = page;
    // The builder's kept updates belong to the rows being replaced.
    m_builder->Forget();
    m_model->ResetRows([&records](DownloadRows &rows) { DownloadClassPage::Fill(rows, records); });
    // Only the lessons of this page: a class can hold thousands.
    QStringList pageIds;
    for (const QVariant &record : records)
        pageIds << record.toMap().value(QStringLiteral("id")).toString();
    // Coverage is looked up only for the lessons of this page.
    m_model->SetCoverage(WatchCoverageTable::Percents(pageIds));
    m_ui->widgetPaging->SetPages(count, page, kPageSize);
    m_ui->widgetPaging->show();
}

void DownloadAllPage::UpdateItem(const QString &videoId, const QVariant &mapProperty)
{
    // The queue sends a map: read in place, not copied, for every update of a burst.
    const bool isMap = mapProperty.userType() == QMetaType::QVariantMap;
    const QVariantMap converted = isMap ? QVariantMap() : mapProperty.toMap();
    const QVariantMap &property = isMap ? *static_cast<const QVariantMap *>(mapProperty.constData()) : converted;
    const auto status = property.constFind(kStatus);
    const bool finished = status != property.constEnd() && status->toInt() == VideoStatus::Complete;
    // The worker's rows are built from the store as it was read, so updates and removals arriving
    // meanwhile are kept for them too.
    if (isDownloadList() && m_builder->IsLoading()) {
        // For the list a worker is reading; the rows shown until then follow below.
        if (finished)
            m_builder->KeepRemoval(videoId);
        else
            m_builder->KeepUpdate(videoId, property);
    }
    if (!finished) {
        // The queue reports every running download each second: the update
        // is only kept here and merged on the next turns, a few
        // milliseconds a turn. A video queued anew has no row yet.
        if (status != property.constEnd() && status->toInt() == VideoStatus::Queued
            && m_model->Rows().RowOf(videoId) < 0) {
            ResetItem();
            return;
        }
        m_model->KeepUpdate(videoId, property);
        m_builder->MergeSoon();
        return;
    }
    // A finished video that is not on the rows shown needs nothing here.
    if (m_model->Rows().RowOf(videoId) < 0)
        return;
    // In the list a finished download leaves; a class tab rereads its page.
    if (isDownloadList())
        DeleteItem(videoId);
    else
        refreshClassPage(m_page);
    invokeDownloadPage("RefreshTabNum");
}

void DownloadAllPage::DeleteItem(const QString &videoId)
{
    // The class tabs do not remove single rows, so they reread the whole view.
    if (!isDownloadList()) {
        ResetItem();
        return;
    }
    if (m_builder->IsLoading())
        m_builder->KeepRemoval(videoId);
    if (!m_model->Rows().RowOfVideo().contains(videoId))
        return;
    // During DeleteClicked the removals are gathered and done in one pass afterwards.
    if (m_collectingRemovals) {
        m_pendingRemovals.append(videoId);
        return;
    }
    removeRows({videoId});
}

void DownloadAllPage::removeRows(const QStringList &videoIds)
{
    // Updates kept for the rows left follow their videos to their new rows.
    m_model->RemoveVideos(videoIds);
    invokeDownloadPage("RefreshTabNum");
}

void DownloadAllPage::CtrlClicked(QObject *obj)
{
    // The clicked button's parent cell carries the video id.
    QObject *cell = obj ? obj->parent() : nullptr;
    const QString videoId = cell ? cell->property("videoId").toString() : QString();
    const int row = m_model->Rows().RowOf(videoId);
    if (videoId.isEmpty() || row < 0) {
        qDebug() << "DownloadAllPage::CtrlClicked: no row for" << videoId;
        return;
    }
    // Paused or not as the queue last said, kept updates included.
    const QVariantMap record = RowRecords().value(row);
    const QString button = obj->objectName();
    qDebug() << "DownloadAllPage::CtrlClicked" << videoId << button;
    if (button == QLatin1String("buttonSecond")) {
        // The second button deletes the task.
        m_queue->DeleteTask(videoId, nullptr, true, QString());
        return;
    }
    // The picture plays a lesson in any state: one still downloading plays
    // while it downloads.
    if (isFinished(record) || button == QLatin1String("buttonIcon")) {
        // Header marks for unwatched lessons are brought up to date before the lesson plays.
        refreshNewMarks();
        QObject *player = FindPage(QStringLiteral("player"));
        if (!player || !QMetaObject::invokeMethod(player, "PlayVideo", Qt::QueuedConnection, Q_ARG(QString, videoId)))
            qDebug() << "DownloadAllPage: no player page to play" << videoId;
        PageRouter::Route(QStringLiteral("page:/player"));
    } else if (button == QLatin1String("buttonFirst")) {
        // The first button toggles between pausing and resuming.
        if (isPaused(record))
            m_queue->Resume(videoId, true);
        else
            m_queue->Pause(videoId);
    }
}

// Recomputes the unwatched mark on each class header row. The lesson directory is told only when
// at least one mark changed.
void DownloadAllPage::refreshNewMarks()
{
    const DownloadRows &rows = m_model->Rows();
    bool changed = false;
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.KindOf(row) != DownloadRows::ClassHeader)
            continue;
        const QVariantMap header = rows.Record(row);
        const bool hasNew = HasUnwatchedLesson(header.value(QStringLiteral("classid")).toString());
        if (hasNew != header.value(QStringLiteral("hasnew")).toBool()) {
            m_model->SetRowValue(row, QStringLiteral("hasnew"), hasNew, DownloadTableModel::TitleColumn);
            changed = true;
        }
    }
    if (!changed)
        return;
    QObject *directory = FindPage(QStringLiteral("lessonsdir"));
    if (!directory || !QMetaObject::invokeMethod(directory, "ClassNotifyNew"))
        qDebug() << "DownloadAllPage: no lesson directory to mark";
}

void DownloadAllPage::StartClicked()
{
    // The ids come from the rows' checked state; nothing happens when none is checked.
    const QStringList videoIds = DownloadBatchSelection::CheckedVideos(m_model->Rows(), false);
    logBatch("DownloadAllPage::StartClicked", videoIds);
    if (!videoIds.isEmpty())
        m_queue->ResumeList(videoIds);
}

void DownloadAllPage::PauseClicked()
{
    const QStringList videoIds = DownloadBatchSelection::CheckedVideos(m_model->Rows(), false);
    logBatch("DownloadAllPage::PauseClicked", videoIds);
    if (!videoIds.isEmpty())
        m_queue->PauseList(videoIds);
}

void DownloadAllPage::DeleteClicked()
{
    const QStringList videoIds = DownloadBatchSelection::CheckedVideos(m_model->Rows(), true);
    logBatch("DownloadAllPage::DeleteClicked", videoIds);
    if (videoIds.isEmpty())
        return;
    // The queue reports each deletion; the rows go together afterwards.
    m_collectingRemovals = true;
    m_pendingRemovals.clear();
    m_queue->DeleteList(videoIds);
    m_collectingRemovals = false;
    const QStringList removed = m_pendingRemovals;
    m_pendingRemovals.clear();
    if (!removed.isEmpty())
        removeRows(removed);
}

void DownloadAllPage::SelectAllClicked()
{
    // Checks or unchecks every row to match the header box.
    m_model->SetAllChecked(m_ui->checkBoxAll->isChecked());
}

void DownloadAllPage::ClearChecked()
{
    // Unchecks the header box and every row.
    m_ui->checkBoxAll->setChecked(false);
    m_model->SetAllChecked(false);
}

void DownloadAllPage::SelectClicked()
{
    QObject *box = sender();
    if (!box)
        return;
    // The clicked box carries its video id and new checked state as properties. A box whose video
    // has no row is ignored.
    const int row = m_model->Rows().RowOf(box->property("id").toString());
    if (row >= 0)
        m_model->SetRowValue(row, kChecked, box->property("checked").toBool(), DownloadTableModel::NumberColumn);
}
