#include "downloadview/DownloadAllPage.h"

#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "downloadview/DownloadFilterWidget.h"
#include "downloadview/DownloadProgressItem.h"
#include "downloadview/DownloadTableText.h"
#include "downloadview/DownloadTableWidget.h"
#include "downloadview/LessonsTableName.h"
#include "downloadview/LessonsTableNumberItem.h"
#include "downloadview/LessonsTableOperationItem.h"
#include "downloadview/PagingWidget.h"
#include "shell/PageRouter.h"
#include "store/ClassRecords.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include "ui_DownloadAllPage.h"

#include <QCheckBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimerEvent>

using namespace DownloadTableText;

namespace {
const int kPageSize = 10;
const int kClassRowHeight = 50;
const int kVideoRowHeight = 32;
const int kSpacerRowHeight = 10;
const int kRefreshSliceMs = 8;
// Rows above and below the scroll area's view that get their cell widgets
// too, so that a short scroll finds them ready.
const int kSightMargin = 10;
// Rows beyond that margin that keep their cell widgets once made.
const int kKeptRows = 40;
const int kColumnPercent[] = {9, 40, 13, 19, 19};

const QString kTabAll = QStringLiteral("buttonDownloadAll");
const QString kTabFinish = QStringLiteral("buttonDownloadFinish");
const QString kTabList = QStringLiteral("buttonDownloadList");

const QString kChecked = QStringLiteral("checked");

QStringList classPageColumns()
{
    return {QStringLiteral("id"),       QStringLiteral("num"),       QStringLiteral("title"),
            QStringLiteral("updatetime"), QStringLiteral("totalsize"), QStringLiteral("downsize"),
            QStringLiteral("status"),   QStringLiteral("pause"),     QStringLiteral("classid"),
            QStringLiteral("playtime"), QStringLiteral("videotime"), QStringLiteral("videopath"),
            QStringLiteral("waiting")};
}

QStringList downloadListColumns()
{
    return {QStringLiteral("id"),        QStringLiteral("num"),      QStringLiteral("title"),
            QStringLiteral("updatetime"), QStringLiteral("totalsize"), QStringLiteral("downsize"),
            QStringLiteral("status"),    QStringLiteral("pause"),    QStringLiteral("waiting")};
}

bool isFinished(const QVariantMap &record)
{
    return record.value(QStringLiteral("status")).toInt() == VideoStatus::Complete;
}

bool isPaused(const QVariantMap &record)
{
    return record.value(QStringLiteral("pause")).toBool();
}

QTableWidgetItem *textItem(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

void setTextIfChanged(QTableWidgetItem *item, const QString &text)
{
    if (item && item->text() != text)
        item->setText(text);
}
} // namespace

DownloadAllPage::DownloadAllPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::DownloadAllPage)
    , m_queue(DownloadQueue::Instance())
{
    m_ui->setupUi(this);
    QTableWidget *table = m_ui->tableDownloadAll;
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The columns follow the table's inner width, which is only right once
    // the viewport itself has been resized: the page and the table hear of
    // a new size before it, and all three at once on the first show.
    table->viewport()->installEventFilter(this);
    // A taller view brings more of the table into sight without a scroll.
    m_ui->scrollArea->viewport()->installEventFilter(this);
    // The table places the cell widgets of the rows on screen only (see
    // DownloadTableWidget): scrolling brings others into sight.
    connect(m_ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, m_ui->tableDownloadAll,
            &DownloadTableWidget::updateEditorGeometries);
    connect(m_ui->tableDownloadAll, &DownloadTableWidget::sightChanged, this, &DownloadAllPage::fillRowsInSight);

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

    m_ui->widgetPaging->SetPages(0, 1, kPageSize);
    m_ui->widgetPaging->hide();
    m_ui->widgetFilterSort->hide();
    m_ui->batchWidget->hide();
    fitTableHeight();
}

DownloadAllPage::~DownloadAllPage()
{
    // Taking the children down scrolls and resizes the table: no cells
    // for a page that is going away.
    disconnect(m_ui->tableDownloadAll, nullptr, this, nullptr);
    stopBuilding();
    if (m_refreshTimer != -1)
        killTimer(m_refreshTimer);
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
    stopBuilding();
    clearRows();
    m_currentTab = objectName;
    for (QPushButton *button : sortButtons())
        button->setChecked(button == m_ui->buttonSortNormal);
    m_ui->buttonFilterWatched->setChecked(false);
    m_ui->buttonFilterUnwatched->setChecked(false);

    QTableWidgetItem *progressHeader = m_ui->tableDownloadAll->horizontalHeaderItem(3);
    m_ui->widgetPaging->hide();
    m_ui->widgetFilterSort->hide();
    if (objectName == kTabAll || objectName == kTabFinish) {
        const bool finished = objectName == kTabFinish;
        m_ui->batchWidget->hide();
        progressHeader->setText(finished ? QStringLiteral("观看进度") : QStringLiteral("进度"));
        m_ui->widgetPaging->SetPages(0, 1, kPageSize);
        invokeDownloadPage("ShowHideLessonsDir", true, true, finished);
    } else if (objectName == kTabList) {
        m_ui->batchWidget->show();
        progressHeader->setText(QStringLiteral("下载进度"));
        buildDownloadList();
        invokeDownloadPage("ShowHideLessonsDir", true, false, false);
    } else {
        qDebug() << "DownloadAllPage: unknown tab" << objectName;
    }
    qDebug() << "SwitchActive time:" << elapsed.elapsed();
}

void DownloadAllPage::SwitchUnActive()
{
    stopBuilding();
    m_rowOfVideo.clear();
    m_rowRecords.clear();
}

void DownloadAllPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ResetItem();
}

bool DownloadAllPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->tableDownloadAll->viewport() && event->type() == QEvent::Resize)
        applyColumnWidths();
    else if (watched == m_ui->scrollArea->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(m_ui->tableDownloadAll, &DownloadTableWidget::updateEditorGeometries,
                                  Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void DownloadAllPage::applyColumnWidths()
{
    const int width = m_ui->tableDownloadAll->viewport()->width();
    for (int column = 0; column < 5; ++column)
        m_ui->tableDownloadAll->setColumnWidth(column, width * kColumnPercent[column] / 100);
}

void DownloadAllPage::stopBuilding()
{
    if (m_buildTimer != -1) {
        killTimer(m_buildTimer);
        m_buildTimer = -1;
        m_ui->tableDownloadAll->SetBuilding(false);
    }
}

void DownloadAllPage::clearRows()
{
    m_dirtyVideos.clear();
    m_cellsFirst = 0;
    m_cellsLast = -1;
    m_ui->tableDownloadAll->clearContents();
    m_ui->tableDownloadAll->setRowCount(0);
    m_rowOfVideo.clear();
    m_rowRecords.clear();
    fitTableHeight();
}

// The table never scrolls itself: it is as high as its rows and the scroll
// area around it scrolls, so the paging bar follows the last row.
void DownloadAllPage::fitTableHeight()
{
    QTableWidget *table = m_ui->tableDownloadAll;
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
    const bool invoked = withArguments
                             ? QMetaObject::invokeMethod(page, method, Q_ARG(bool, show), Q_ARG(bool, finished))
                             : QMetaObject::invokeMethod(page, method);
    if (!invoked)
        qDebug() << "DownloadAllPage: the download page has no" << method;
}

void DownloadAllPage::LessonsClassChanged(const QString &idClass)
{
    qDebug() << "DownloadAllPage::LessonsClassChanged" << idClass;
    if (idClass == QLatin1String("-1")) {
        m_ui->widgetPaging->hide();
        m_ui->widgetFilterSort->hide();
        // The directory was emptied: a later refresh must not bring back a
        // class it no longer shows.
        m_classId.clear();
        return;
    }
    m_ui->widgetPaging->show();
    m_ui->widgetFilterSort->show();
    m_ui->widgetFilter->Clear();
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
    m_classId = ctx.toMap().value(QStringLiteral("id")).toString();
    refreshClassPage(1);
}

void DownloadAllPage::PageChanged(int currentPage)
{
    m_page = currentPage;
    refreshClassPage(currentPage);
}

void DownloadAllPage::ResetItem()
{
    stopBuilding();
    if (isDownloadList())
        buildDownloadList();
    else if (m_currentTab == kTabAll || m_currentTab == kTabFinish)
        refreshClassPage(m_page);
    invokeDownloadPage("RefreshTabNum");
}

void DownloadAllPage::DownloadRefresh() {}

void DownloadAllPage::SortClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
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
        QPushButton *other =
            button == m_ui->buttonFilterWatched ? m_ui->buttonFilterUnwatched : m_ui->buttonFilterWatched;
        other->setChecked(false);
    }
    ResetItem();
}

void DownloadAllPage::refreshClassPage(int page)
{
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

    const int count = CountVideosInClass(m_classId, condition);
    const int pages = (count - 1) / kPageSize + 1;
    page = qBound(1, page, qMax(1, pages));
    m_page = page;

    clearRows();
    // The class identifier comes from the catalogue and may hold any text:
    // it is bound, never pasted into the statement.
    const QString where = QStringLiteral("where VideoList.classid = ClassList.id and (ClassList.parentid = :id1 "
                                         "or ClassList.[id] = :id2) %4 order by %5 limit %3 offset %2")
                              .arg(QString::number((page - 1) * kPageSize), QString::number(kPageSize),
                                   condition, order);
    QVariantList rows;
    SelectVideosWithClass(where, classPageColumns(), rows,
                          {{QStringLiteral(":id1"), m_classId}, {QStringLiteral(":id2"), m_classId}});
    m_ui->widgetPaging->SetPages(count, page, kPageSize);
    m_ui->widgetPaging->show();

    QString previousClass;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap record = rows.at(i).toMap();
        const QString classId = record.value(QStringLiteral("classid")).toString();
        if (i == 0 || classId != previousClass)
            appendClassHeaderRow(record);
        previousClass = classId;
        const bool last = i + 1 == rows.size()
                          || rows.at(i + 1).toMap().value(QStringLiteral("classid")).toString() != classId;
        appendVideoRow(record, last);
    }
    fitTableHeight();
}

void DownloadAllPage::appendClassHeaderRow(const QVariantMap &record)
{
    QTableWidget *table = m_ui->tableDownloadAll;
    const int row = table->rowCount();
    table->insertRow(row);
    const QString classId = record.value(QStringLiteral("classid")).toString();
    const bool hasNew = HasUnwatchedLesson(classId);
    table->setCellWidget(row, 0, new LessonsTableNumberItem(QString(), QString(), true, false));
    auto *name = new LessonsTableName(record.value(QStringLiteral("classtitle")).toString(), hasNew);
    name->setProperty("classid", classId);
    name->setProperty("hasnew", hasNew);
    table->setCellWidget(row, 1, name);
    table->setRowHeight(row, kClassRowHeight);
}

void DownloadAllPage::appendVideoRow(const QVariantMap &record, bool lastOfClass)
{
    QTableWidget *table = m_ui->tableDownloadAll;
    const int row = table->rowCount();
    table->insertRow(row);
    m_rowOfVideo.insert(record.value(QStringLiteral("id")).toString(), row);
    m_rowRecords.insert(row, record);
    table->setCellWidget(row, 0, new LessonsTableNumberItem(QString(), QString(), false, lastOfClass));
    table->setItem(row, 1, textItem(record.value(QStringLiteral("title")).toString()));
    table->setItem(row, 2, textItem(DateText(record.value(QStringLiteral("updatetime"))), Qt::AlignCenter));
    table->setCellWidget(row, 3, progressCell(record, false));
    table->setCellWidget(row, 4, operationCell(record));
    table->setRowHeight(row, kVideoRowHeight);
}

QWidget *DownloadAllPage::progressCell(const QVariantMap &record, bool downloadList) const
{
    QWidget *viewport = m_ui->tableDownloadAll->viewport();
    if (isFinished(record))
        return new DownloadProgressItem(DownloadProgressItem::Finished, WatchPercent(record), viewport);
    auto *cell = new DownloadProgressItem(isPaused(record) ? DownloadProgressItem::Paused : DownloadProgressItem::Running,
                                          downloadList ? DownloadPercent(record) : WatchPercent(record), viewport);
    cell->SetSpeedText(SpeedText(record.value(QStringLiteral("speed")).toLongLong()));
    return cell;
}

QWidget *DownloadAllPage::operationCell(const QVariantMap &record)
{
    QWidget *viewport = m_ui->tableDownloadAll->viewport();
    LessonsTableOperationItem *cell;
    if (isFinished(record))
        cell = new LessonsTableOperationItem(QStringLiteral("观看"), QStringLiteral("删除"),
                                             QStringLiteral(":/image/ico_table_play.png"),
                                             QStringLiteral(":/image/ico_download_finish.png"), viewport);
    else
        cell = new LessonsTableOperationItem(isPaused(record) ? QStringLiteral("继续") : QStringLiteral("暂停"),
                                             QStringLiteral("删除"), QString(), QString(), viewport);
    cell->setProperty("pause", isPaused(record));
    cell->setProperty("videoId", record.value(QStringLiteral("id")).toString());
    connect(cell, &LessonsTableOperationItem::ctrlClicked, this, &DownloadAllPage::CtrlClicked);
    return cell;
}

void DownloadAllPage::buildDownloadList()
{
    QElapsedTimer elapsed;
    elapsed.start();
    stopBuilding();
    clearRows();
    QVariantList rows;
    SelectVideos(QStringLiteral("where status <> %1 order by pause,waiting").arg(VideoStatus::Complete), downloadListColumns(), rows);
    int row = 0;
    for (const QVariant &value : qAsConst(rows)) {
        const QVariantMap record = value.toMap();
        ++row;
        m_rowOfVideo.insert(record.value(QStringLiteral("id")).toString(), row);
        m_rowRecords.insert(row, record);
    }
    // Every row exists from the start, empty until the timer builds it:
    // inserting rows one by one makes the view lay out all its cell widgets
    // again each time, which grows with the square of the list.
    QTableWidget *table = m_ui->tableDownloadAll;
    table->verticalHeader()->setDefaultSectionSize(kVideoRowHeight);
    table->setRowCount(row + 1);
    table->setRowHeight(0, kSpacerRowHeight);
    fitTableHeight();
    qDebug() << "downloading list time:" << elapsed.elapsed();
    m_nextBuildRow = 1;
    m_ui->tableDownloadAll->SetBuilding(true);
    m_buildTimer = startTimer(1);
}

void DownloadAllPage::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_buildTimer && event->timerId() != m_refreshTimer) {
        QWidget::timerEvent(event);
        return;
    }
    if (event->timerId() == m_refreshTimer) {
        showDirtyRows();
        return;
    }
    const int lastRow = m_rowRecords.isEmpty() ? 0 : m_rowRecords.lastKey();
    for (int built = 0; built < 2 && m_nextBuildRow <= lastRow; ++built)
        buildListRow(m_nextBuildRow++);
    fillRowsInSight();
    if (m_nextBuildRow > lastRow)
        stopBuilding();
}

bool DownloadAllPage::isBuilt(int row) const
{
    return m_buildTimer == -1 || row < m_nextBuildRow;
}

void DownloadAllPage::showDirtyRows()
{
    // Updates for every row arrive together once a second: they are shown
    // in slices so that the window keeps answering in between.
    QElapsedTimer slice;
    slice.start();
    auto it = m_dirtyVideos.begin();
    while (it != m_dirtyVideos.end() && slice.elapsed() < kRefreshSliceMs) {
        const auto found = m_rowOfVideo.constFind(*it);
        if (found != m_rowOfVideo.constEnd() && isBuilt(*found))
            showRecord(*found);
        it = m_dirtyVideos.erase(it);
    }
    if (m_dirtyVideos.isEmpty() && m_refreshTimer != -1) {
        killTimer(m_refreshTimer);
        m_refreshTimer = -1;
    }
}

void DownloadAllPage::buildListRow(int row)
{
    QTableWidget *table = m_ui->tableDownloadAll;
    const QVariantMap &record = m_rowRecords[row];
    table->setItem(row, 1, textItem(TitleWithState(record)));
    table->setItem(row, 2, textItem(DateText(record.value(QStringLiteral("updatetime"))), Qt::AlignCenter));
}

void DownloadAllPage::fillRowsInSight()
{
    if (!isDownloadList() || m_rowRecords.isEmpty())
        return;
    // A page not laid out yet shows its first rows once it is.
    int first = 0;
    int last = 0;
    if (!m_ui->tableDownloadAll->RowsInSight(first, last))
        first = last = 0;
    const int keepFirst = qMax(1, first - kSightMargin - kKeptRows);
    const int keepLast = last + kSightMargin + kKeptRows;
    first = qMax(1, first - kSightMargin);
    last = qMin(last + kSightMargin, m_buildTimer == -1 ? m_rowRecords.lastKey() : m_nextBuildRow - 1);

    // Rows far from the view give their cells back: scrolling through
    // thousands of rows would otherwise leave every row's widgets behind,
    // and each one lengthens the toolkit's search for the widget under the
    // mouse whenever another is shown.
    for (int row = m_cellsFirst; row <= m_cellsLast; ++row) {
        if (row < keepFirst || row > keepLast)
            dropListRowWidgets(row);
    }
    const int keptFirst = qMax(keepFirst, m_cellsFirst);
    const int keptLast = qMin(keepLast, m_cellsLast);
    if (keptFirst > keptLast) {
        m_cellsFirst = first;
        m_cellsLast = last;
    } else if (first <= last) {
        m_cellsFirst = qMin(first, keptFirst);
        m_cellsLast = qMax(last, keptLast);
    } else {
        m_cellsFirst = keptFirst;
        m_cellsLast = keptLast;
    }

    for (int row = first; row <= last; ++row) {
        if (!m_ui->tableDownloadAll->cellWidget(row, 3))
            buildListRowWidgets(row);
    }
}

void DownloadAllPage::dropListRowWidgets(int row)
{
    QTableWidget *table = m_ui->tableDownloadAll;
    for (int column : {0, 3, 4}) {
        QPointer<QWidget> widget = table->cellWidget(row, column);
        if (!widget)
            continue;
        table->removeCellWidget(row, column);
        if (widget) {
            widget->hide();
            widget->deleteLater();
        }
    }
}

void DownloadAllPage::buildListRowWidgets(int row)
{
    DownloadTableWidget *table = m_ui->tableDownloadAll;
    const QVariantMap &record = m_rowRecords[row];
    auto *box = new QCheckBox(table->viewport());
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    box->setCursor(Qt::PointingHandCursor);
    box->setFocusPolicy(Qt::NoFocus);
    box->setProperty("id", record.value(QStringLiteral("id")).toString());
    box->setChecked(record.value(kChecked).toBool());
    connect(box, &QCheckBox::clicked, this, &DownloadAllPage::SelectClicked);
    table->PlaceCellWidget(row, 0, box);
    table->PlaceCellWidget(row, 3, progressCell(record, true));
    table->PlaceCellWidget(row, 4, operationCell(record));
}


void DownloadAllPage::UpdateItem(const QString &videoId, const QVariant &mapProperty)
{
    const QVariantMap property = mapProperty.toMap();
    const auto found = m_rowOfVideo.constFind(videoId);
    if (found == m_rowOfVideo.constEnd()) {
        if (property.contains(QStringLiteral("status")) && property.value(QStringLiteral("status")).toInt() == VideoStatus::Queued)
            ResetItem();
        return;
    }
    if (property.contains(QStringLiteral("status")) && isFinished(property)) {
        if (isDownloadList())
            DeleteItem(videoId);
        else
            refreshClassPage(m_page);
        invokeDownloadPage("RefreshTabNum");
        return;
    }
    const int row = *found;
    QVariantMap &record = m_rowRecords[row];
    for (auto it = property.constBegin(); it != property.constEnd(); ++it)
        record.insert(it.key(), it.value());
    // A row the build timer has not reached shows the merged record when built.
    if (!isBuilt(row))
        return;
    m_dirtyVideos.insert(videoId);
    if (m_refreshTimer == -1)
        m_refreshTimer = startTimer(0);
}

void DownloadAllPage::showRecord(int row)
{
    QTableWidget *table = m_ui->tableDownloadAll;
    const QVariantMap &record = m_rowRecords[row];
    if (isDownloadList()) {
        setTextIfChanged(table->item(row, 1), TitleWithState(record));
        setTextIfChanged(table->item(row, 2), DateText(record.value(QStringLiteral("updatetime"))));
    }
    auto *progress = qobject_cast<DownloadProgressItem *>(table->cellWidget(row, 3));
    auto *operation = qobject_cast<LessonsTableOperationItem *>(table->cellWidget(row, 4));
    if (!progress || !operation)
        return;
    if (progress->CurrentLook() == DownloadProgressItem::Finished) {
        // A video on the disk shows how much of it was watched.
        progress->SetValue(WatchPercent(record));
        return;
    }
    progress->SetValue(DownloadPercent(record));
    progress->SetSpeedText(SpeedText(record.value(QStringLiteral("speed")).toLongLong()));
    const bool paused = isPaused(record);
    if (operation->property("pause").toBool() != paused) {
        operation->SetTexts(paused ? QStringLiteral("继续") : QStringLiteral("暂停"), QStringLiteral("删除"),
                            QString(), QString());
        operation->setProperty("pause", paused);
    }
    const auto look = paused ? DownloadProgressItem::Paused : DownloadProgressItem::Running;
    if (progress->CurrentLook() != look)
        progress->SetLook(look);
}

void DownloadAllPage::DeleteItem(const QString &videoId)
{
    if (!isDownloadList()) {
        ResetItem();
        return;
    }
    const auto found = m_rowOfVideo.constFind(videoId);
    if (found == m_rowOfVideo.constEnd())
        return;
    const int row = *found;
    if (m_buildTimer != -1 && m_nextBuildRow > row)
        --m_nextBuildRow;
    if (row < m_cellsFirst)
        --m_cellsFirst;
    if (row <= m_cellsLast)
        --m_cellsLast;
    m_rowOfVideo.remove(videoId);
    m_dirtyVideos.remove(videoId);
    for (auto it = m_rowOfVideo.begin(); it != m_rowOfVideo.end(); ++it) {
        if (it.value() > row)
            --it.value();
    }
    QMap<int, QVariantMap> shifted;
    for (auto it = m_rowRecords.constBegin(); it != m_rowRecords.constEnd(); ++it) {
        if (it.key() < row)
            shifted.insert(it.key(), it.value());
        else if (it.key() > row)
            shifted.insert(it.key() - 1, it.value());
    }
    m_rowRecords = shifted;
    // Built or not, the row exists in the table (empty until built).
    m_ui->tableDownloadAll->removeRow(row);
    fitTableHeight();
    invokeDownloadPage("RefreshTabNum");
}

void DownloadAllPage::CtrlClicked(QObject *obj)
{
    QObject *cell = obj ? obj->parent() : nullptr;
    const QString videoId = cell ? cell->property("videoId").toString() : QString();
    const auto found = m_rowOfVideo.constFind(videoId);
    if (videoId.isEmpty() || found == m_rowOfVideo.constEnd()) {
        qDebug() << "DownloadAllPage::CtrlClicked: no row for" << videoId;
        return;
    }
    const QVariantMap record = m_rowRecords.value(*found);
    const QString button = obj->objectName();
    qDebug() << "DownloadAllPage::CtrlClicked" << videoId << button;
    if (button == QLatin1String("buttonSecond")) {
        m_queue->DeleteTask(videoId, nullptr, true, QString());
        return;
    }
    if (isFinished(record)) {
        refreshNewMarks();
        QObject *player = FindPage(QStringLiteral("player"));
        if (!player || !QMetaObject::invokeMethod(player, "PlayVideo", Qt::QueuedConnection, Q_ARG(QString, videoId)))
            qDebug() << "DownloadAllPage: no player page to play" << videoId;
        PageRouter::Route(QStringLiteral("page:/player"));
    } else if (button == QLatin1String("buttonFirst")) {
        if (isPaused(record))
            m_queue->Resume(videoId, true);
        else
            m_queue->Pause(videoId);
    }
}

void DownloadAllPage::refreshNewMarks()
{
    QTableWidget *table = m_ui->tableDownloadAll;
    bool changed = false;
    for (int row = 0; row < table->rowCount(); ++row) {
        auto *name = qobject_cast<LessonsTableName *>(table->cellWidget(row, 1));
        if (!name || !name->property("classid").isValid())
            continue;
        const bool hasNew = HasUnwatchedLesson(name->property("classid").toString());
        if (hasNew != name->property("hasnew").toBool()) {
            name->SetHasNew(hasNew);
            name->setProperty("hasnew", hasNew);
            changed = true;
        }
    }
    if (!changed)
        return;
    QObject *directory = FindPage(QStringLiteral("lessonsdir"));
    if (!directory || !QMetaObject::invokeMethod(directory, "ClassNotifyNew"))
        qDebug() << "DownloadAllPage: no lesson directory to mark";
}

QStringList DownloadAllPage::checkedVideos(bool descending) const
{
    QStringList videoIds;
    for (auto it = m_rowRecords.constBegin(); it != m_rowRecords.constEnd(); ++it) {
        if (it.value().value(kChecked).toBool())
            videoIds.append(it.value().value(QStringLiteral("id")).toString());
    }
    if (descending)
        std::reverse(videoIds.begin(), videoIds.end());
    return videoIds;
}

void DownloadAllPage::StartClicked()
{
    const QStringList videoIds = checkedVideos(false);
    qDebug() << "DownloadAllPage::StartClicked" << videoIds;
    if (!videoIds.isEmpty())
        m_queue->ResumeList(videoIds);
}

void DownloadAllPage::PauseClicked()
{
    const QStringList videoIds = checkedVideos(false);
    qDebug() << "DownloadAllPage::PauseClicked" << videoIds;
    if (!videoIds.isEmpty())
        m_queue->PauseList(videoIds);
}

void DownloadAllPage::DeleteClicked()
{
    const QStringList videoIds = checkedVideos(true);
    qDebug() << "DownloadAllPage::DeleteClicked" << videoIds;
    if (!videoIds.isEmpty())
        m_queue->DeleteList(videoIds);
}

void DownloadAllPage::setAllChecked(bool checked)
{
    for (auto it = m_rowRecords.begin(); it != m_rowRecords.end(); ++it)
        it.value().insert(kChecked, checked);
    QTableWidget *table = m_ui->tableDownloadAll;
    for (int row = 1; row < table->rowCount(); ++row) {
        if (auto *box = qobject_cast<QCheckBox *>(table->cellWidget(row, 0)))
            box->setChecked(checked);
    }
}

void DownloadAllPage::SelectAllClicked()
{
    setAllChecked(m_ui->checkBoxAll->isChecked());
}

void DownloadAllPage::ClearChecked()
{
    m_ui->checkBoxAll->setChecked(false);
    setAllChecked(false);
}

void DownloadAllPage::SelectClicked()
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    const auto found = m_rowOfVideo.constFind(box->property("id").toString());
    if (found != m_rowOfVideo.constEnd())
        m_rowRecords[*found].insert(kChecked, box->isChecked());
}
