/*
 * Builds and places the play list window beside the player page. The constructor creates the
 * frameless, translucent window, connects its buttons and tree, fills the tree and registers it as
 * the playerlist page, which the player's hot keys look for. RefreshList rebuilds the tree from
 * the stored records and selects the video whose id SetCurrentVideoId stored. Reposition and
 * hideClick keep the window flush with the page's right edge. A double click asks the player page
 * to play the row's video.
 */
#include "player/PlayerListWidget.h"

#include "ui_PlayerListWidget.h"

#include "core/PageRegistry.h"
#include "shell/PageRouter.h"
#include "store/ClassRecords.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include <QDebug>
#include <QLayout>
#include <QTreeWidgetItem>

namespace {
const char kHideHandleStyle[] =
    "background-image: url(:/image/player_list_hide_button.png);\nborder:none;\nbackground-color: rgba(0,0,0,0);";
const char kShowHandleStyle[] =
    "background-image: url(:/image/player_list_show_button.png);\nborder:none;\nbackground-color: rgba(0,0,0,0);";
} // namespace

PlayerListWidget::PlayerListWidget(QWidget *page, bool stayOnTop)
    : QWidget(page, Qt::Dialog | Qt::FramelessWindowHint | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget))
    , m_ui(new Ui::PlayerListWidget)
    , m_page(page)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    // The collapsed window is narrower than the panel's smallest layout.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    connect(m_ui->buttonHide, &QAbstractButton::clicked, this, &PlayerListWidget::hideClick);
    connect(m_ui->buttonReturn, &QAbstractButton::clicked, this, &PlayerListWidget::ReturnClick);
    connect(m_ui->treeLocalList, &QTreeWidget::itemDoubleClicked, this, &PlayerListWidget::itemDoubleClicked);
    RefreshList();
    RegisterPage(QStringLiteral("playerlist"), this);
}

PlayerListWidget::~PlayerListWidget() = default;

QRect PlayerListWidget::attachArea() const
{
    // A null page gives an empty rectangle.
    if (!m_page)
        return QRect();
    return QRect(m_page->mapToGlobal(QPoint(0, 0)), m_page->size());
}

void PlayerListWidget::Reposition()
{
    const QRect area = attachArea();
    if (m_collapsed) {
        // Example: a page at x=100 that is 800 wide has right() 899, so the collapsed window goes
        // to 878 and the expanded one to 635.
        resize(kCollapsedWidth, area.height());
        move(area.right() + 1 - kCollapsedWidth, area.top());
    } else {
        resize(kExpandedWidth, area.height());
        move(area.right() + 1 - width(), area.top());
    }
}

void PlayerListWidget::hideClick()
{
    const QRect area = attachArea();
    if (!m_collapsed) {
        // Collapsing keeps the full width and masks all but the left 22 pixels, then moves the
        // window so that strip sits at the page's right edge; the rest lies beyond the page,
        // hidden by the mask.
        setMask(QRegion(0, 0, kCollapsedWidth, height()));
        move(area.right() + 1 - kCollapsedWidth, area.top());
        m_ui->buttonHide->setStyleSheet(QLatin1String(kShowHandleStyle));
        m_collapsed = true;
    } else {
        resize(kExpandedWidth, area.height());
        move(area.right() + 1 - width(), area.top());
        clearMask();
        m_ui->buttonHide->setStyleSheet(QLatin1String(kHideHandleStyle));
        m_collapsed = false;
    }
}

void PlayerListWidget::AddSection(QWidget *section)
{
    m_ui->frame->layout()->addWidget(section);
}

void PlayerListWidget::RefreshList()
{
    QTreeWidget *tree = m_ui->treeLocalList;
    tree->clear();
    QVariantList classes;
    RecentClasses(classes);
    bool first = true;
    for (const QVariant &entry : qAsConst(classes)) {
        const QVariantMap classRow = entry.toMap();
        auto *classItem = new QTreeWidgetItem(QStringList(classRow.value(QStringLiteral("title")).toString()));
        QVariantList videos;
        // Only complete videos of this class, in ascending id order.
        SelectVideos(QStringLiteral("where classid = :classid and status = %1 order by id asc").arg(VideoStatus::Complete),
                     {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("videopath")}, videos,
                     {{QStringLiteral(":classid"), classRow.value(QStringLiteral("id")).toString()}});
        QTreeWidgetItem *current = nullptr;
        for (const QVariant &video : qAsConst(videos)) {
            const QVariantMap row = video.toMap();
            auto *videoItem = new QTreeWidgetItem(classItem, QStringList(row.value(QStringLiteral("title")).toString()));
            // The whole row is kept on the video item; class items carry none, so
            // itemDoubleClicked ignores them.
            videoItem->setData(0, Qt::UserRole, row);
            if (!m_currentVideoId.isEmpty() && row.value(QStringLiteral("id")).toString() == m_currentVideoId)
                current = videoItem;
        }
        tree->addTopLevelItem(classItem);
        if (current)
            current->setSelected(true);
        // Only the first class in the list starts expanded.
        if (first)
            classItem->setExpanded(true);
        first = false;
    }
}

void PlayerListWidget::SetCurrentVideoId(QString videoId)
{
    // Only stored; the selection follows at the next RefreshList.
    m_currentVideoId = videoId;
}

void PlayerListWidget::itemDoubleClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column)
    if (!item)
        return;
    const QVariant data = item->data(0, Qt::UserRole);
    if (!data.isValid())
        return;
    QObject *player = FindPage(QStringLiteral("player"));
    if (!player) {
        qDebug() << "PlayerListWidget: no player page to play" << data.toMap().value(QStringLiteral("id"));
        return;
    }
    // No connection type is given, so when both objects are on this thread PlayVideo runs before
    // this returns; the id is passed as text.
    if (!QMetaObject::invokeMethod(player, "PlayVideo", Q_ARG(QString, data.toMap().value(QStringLiteral("id")).toString())))
        qDebug() << "PlayerListWidget: the player page has no PlayVideo";
}

void PlayerListWidget::ReturnClick()
{
    PageRouter::Route(QStringLiteral("page:/user/download/downall"));
}
