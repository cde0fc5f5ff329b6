/*
 * Runs the offline readiness check and shows its progress, summary, free space and quota, the
 * problems it found and the most recent quota removals. AddTab places the page in the stack and
 * its button and a status line in the tab bar; that line follows headerLineChanged, where a
 * disk-space shortage takes precedence over the check's state. Opening the tab hides the lesson
 * directory and starts a check unless one is running. While visible, the page also asks the
 * download page to recount its tabs when a video's status changes or an item is reset.
 */
#include "downloadview/OfflineReadinessView.h"

#include "ui_OfflineReadinessView.h"

#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QListWidgetItem>
#include <QPushButton>
#include <QStackedWidget>

namespace {
// At most this many quota removals are listed after the findings.
constexpr int kRemovalsShown = 10;

// One decimal in GB from 2^30 bytes on, else in MB. Example: 1.5·2^30 gives "1.5 GB", 500·2^20
// gives "500.0 MB", 100 KB gives "0.1 MB".
QString sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30))
        return QString::number(bytes / double(qint64(1) << 30), 'f', 1) + QStringLiteral(" GB");
    return QString::number(bytes / double(1 << 20), 'f', 1) + QStringLiteral(" MB");
}
} // namespace

OfflineReadinessView::OfflineReadinessView(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::OfflineReadinessView)
    , m_readiness(new OfflineReadiness(DownloadQueue::Instance(), this))
{
    m_ui->setupUi(this);
    // The page's white, as on the lesson tabs; the window around it is dark.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("OfflineReadinessView{background-color:#ffffff;}"
                                 "#labelReadinessExplain,#labelReadinessSpace{color:#666666;}"
                                 "#labelReadinessSummary{color:#333333;}"));
    // The state shown in the tab bar before any check has run.
    m_state = QStringLiteral("尚未检查");
    connect(m_ui->buttonReadinessCheck, &QAbstractButton::clicked, m_readiness, &OfflineReadiness::Start);
    connect(m_readiness, &OfflineReadiness::progress, this, &OfflineReadinessView::showProgress);
    connect(m_readiness, &OfflineReadiness::finished, this, &OfflineReadinessView::showResult);
    // The lesson tabs' counts follow a lesson fetched again from here (or
    // marked damaged) while they are hidden behind this tab.
    connect(DownloadQueue::Instance(), &DownloadQueue::updateItem, this, [this](const QString &, const QVariant &property) {
        // Only status changes can alter a tab's count; hidden, this page asks for no recount.
        if (isVisible() && property.toMap().contains(QStringLiteral("status")))
            refreshTabCounts();
    });
    connect(DownloadQueue::Instance(), &DownloadQueue::resetItem, this, [this] {
        if (isVisible())
            refreshTabCounts();
    });
    // Followed even while hidden, since the status line in the tab bar is always visible.
    connect(DownloadQueue::Instance(), &DownloadQueue::diskSpaceShort, this, [this](bool isShort) {
        m_diskShort = isShort;
        updateHeader();
    });
}

OfflineReadinessView::~OfflineReadinessView() = default;

OfflineReadinessView *OfflineReadinessView::AddTab(QBoxLayout *tabBar, QWidget *after, QStackedWidget *pages)
{
    auto *view = new OfflineReadinessView(pages);
    view->setObjectName(QStringLiteral("pageOfflineReadiness"));
    pages->addWidget(view);
    auto *button = new QPushButton(QStringLiteral("离线可用"), after->parentWidget());
    button->setObjectName(QStringLiteral("buttonOfflineReadiness"));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // The look of the page's other tabs, whose rules name them one by one.
    button->setStyleSheet(QStringLiteral(
        "QPushButton{color:#999999;font-weight:bold;font-size:16px;border:none;background:transparent;"
        "border-bottom:2px solid #dddddd;padding:8px 16px;}"
        "QPushButton:checked{color:#0e9d5d;border-bottom:2px solid #0e9d5d;}"));
    auto *line = new QLabel(view->HeaderLine(), after->parentWidget());
    line->setObjectName(QStringLiteral("labelOfflineReadiness"));
    line->setStyleSheet(QStringLiteral("color:#666666;padding-left:10px;"));
    // The button and its status line go right after `after`; if `after` is not in tabBar, indexOf
    // gives -1 and both go to the front.
    const int at = tabBar->indexOf(after) + 1;
    tabBar->insertWidget(at, button);
    tabBar->insertWidget(at + 1, line);
    connect(view, &OfflineReadinessView::headerLineChanged, line, &QLabel::setText);
    view->m_tabButton = button;
    return view;
}

QString OfflineReadinessView::HeaderLine() const
{
    // A disk-space shortage replaces the check's state in the line until it is cleared.
    if (m_diskShort)
        return QStringLiteral("磁盘空间不足，下载已暂停，腾出空间后自动继续");
    return QStringLiteral("离线可用：") + m_state;
}

void OfflineReadinessView::refreshTabCounts()
{
    // Queued, so the recount runs after the current queue signal has been handled; with no page
    // registered as "download" nothing happens.
    if (QObject *page = FindPage(QStringLiteral("download")))
        QMetaObject::invokeMethod(page, "RefreshTabNum", Qt::QueuedConnection);
}

void OfflineReadinessView::updateHeader()
{
    emit headerLineChanged(HeaderLine());
}

void OfflineReadinessView::SwitchActive(const QString &tabName)
{
    // Any tab name activates this same page.
    Q_UNUSED(tabName)
    // The lesson directory belongs to the lesson tabs.
    if (QObject *page = FindPage(QStringLiteral("download")))
        QMetaObject::invokeMethod(page, "ShowHideLessonsDir", Q_ARG(bool, false), Q_ARG(bool, false));
    // A check still running is left to go on rather than started again.
    if (!m_readiness->IsRunning())
        m_readiness->Start();
}

void OfflineReadinessView::SwitchUnActive()
{
    // The check goes on in the background; its line in the tab bar follows it.
}

void OfflineReadinessView::showProgress(int checked, int total, double current)
{
    // With no total there is nothing to divide: the bar shows empty while running and full once
    // done.
    if (total <= 0) {
        m_ui->progressReadiness->setValue(m_readiness->IsRunning() ? 0 : 1000);
        return;
    }
    // Fractional progress of the current item counts. Example: 2 checked of 5 with the current one
    // half done gives 1000·2.5/5 = 500, and the label reads 3/5.
    m_ui->progressReadiness->setValue(int(1000.0 * (checked + qBound(0.0, current, 1.0)) / total));
    if (m_readiness->IsRunning()) {
        m_state = QStringLiteral("正在检查 %1/%2").arg(qMin(checked + 1, total)).arg(total);
        m_ui->labelReadinessSummary->setText(QStringLiteral("正在检查第 %1 个课程，共 %2 个…").arg(qMin(checked + 1, total)).arg(total));
        updateHeader();
    }
}

void OfflineReadinessView::showResult()
{
    m_ui->progressReadiness->setValue(1000);
    const QString summary = m_readiness->Summary();
    m_ui->labelReadinessSummary->setText(summary);
    const qint64 free = m_readiness->FreeBytes();
    // A negative free size means it could not be read.
    QString space = free >= 0 ? QStringLiteral("视频目录剩余空间：%1").arg(sizeText(free))
                              : QStringLiteral("视频目录剩余空间：未知");
    const qint64 quota = QuotaTidier::QuotaBytes();
    // Quota and used space are shown only when a quota is set.
    if (quota > 0)
        space += QStringLiteral("；保留空间 %1，已用 %2")
                     .arg(sizeText(quota), sizeText(QuotaTidier::FolderBytes(DownloadQueue::VideoRoot())));
    m_ui->labelReadinessSpace->setText(space);
    // Cleared first, so each result replaces the previous list instead of adding to it.
    m_ui->listReadinessProblems->clear();
    for (const OfflineReadiness::Finding &finding : m_readiness->Findings())
        addFinding(finding);
    const QList<QuotaTidier::Removal> removals = QuotaTidier::Removals();
    // Removals are taken in the order QuotaTidier returns them, the first kRemovalsShown only.
    for (int i = 0; i < removals.size() && i < kRemovalsShown; ++i)
        addRemoval(removals.at(i));
    // The summary also becomes the tab bar's state until the next check reports progress.
    m_state = summary;
    updateHeader();
}

void OfflineReadinessView::addFinding(const OfflineReadiness::Finding &finding)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    auto *text = new QLabel(row);
    layout->addWidget(text, 1);
    QString remedy;
    switch (finding.problem) {
    case OfflineReadiness::Damaged:
        text->setText(QStringLiteral("《%1》已损坏，不能离线观看").arg(finding.title));
        break;
    case OfflineReadiness::Missing:
        text->setText(QStringLiteral("《%1》的文件已丢失").arg(finding.title));
        break;
    case OfflineReadiness::RecordsWaiting:
        text->setText(QStringLiteral("%1 条观看记录待上传").arg(finding.count));
        remedy = QStringLiteral("联网后自动上传");
        break;
    case OfflineReadiness::SpaceLow:
        text->setText(QStringLiteral("视频目录所在磁盘空间不足"));
        remedy = QStringLiteral("请腾出空间，下载会自动继续");
        break;
    }
    // A finding tied to a video offers a re-download; others show their remedy, which is empty for
    // a damaged or missing file without a video id.
    if (!finding.videoId.isEmpty()) {
        auto *button = new QPushButton(QStringLiteral("重新下载"), row);
        button->setObjectName(QStringLiteral("buttonRedownload_") + finding.videoId);
        button->setCursor(Qt::PointingHandCursor);
        const QString videoId = finding.videoId;
        connect(button, &QAbstractButton::clicked, this, [this, button, videoId] {
            m_readiness->Redownload(videoId);
            button->setText(QStringLiteral("已加入下载"));
            // Disabled after one click, so the same video cannot be queued again from this row.
            button->setEnabled(false);
        });
        layout->addWidget(button);
    } else {
        auto *hint = new QLabel(remedy, row);
        hint->setStyleSheet(QStringLiteral("color:#999999;"));
        layout->addWidget(hint);
    }
    auto *item = new QListWidgetItem(m_ui->listReadinessProblems);
    // Rows keep their video id; removal rows also carry "removed" in the next role, which sets
    // them apart from findings.
    item->setData(Qt::UserRole, finding.videoId);
    item->setSizeHint(row->sizeHint());
    m_ui->listReadinessProblems->setItemWidget(item, row);
}

void OfflineReadinessView::addRemoval(const QuotaTidier::Removal &removal)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    auto *text = new QLabel(QStringLiteral("《%1》已看完，为保留空间已删除（%2）")
                                .arg(removal.title, sizeText(removal.bytes)),
                            row);
    text->setStyleSheet(QStringLiteral("color:#666666;"));
    layout->addWidget(text, 1);
    auto *when = new QLabel(removal.when.toString(QStringLiteral("yyyy-MM-dd HH:mm")), row);
    when->setStyleSheet(QStringLiteral("color:#999999;"));
    layout->addWidget(when);
    auto *item = new QListWidgetItem(m_ui->listReadinessProblems);
    item->setData(Qt::UserRole, removal.videoId);
    item->setData(Qt::UserRole + 1, QStringLiteral("removed"));
    item->setSizeHint(row->sizeHint());
    m_ui->listReadinessProblems->setItemWidget(item, row);
}
