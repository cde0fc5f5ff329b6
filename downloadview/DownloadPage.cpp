#include "downloadview/DownloadPage.h"

#include "shell/MainWidgetPointer.h"
#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "downloadview/DownloadAllPage.h"
#include "downloadview/DownloadListBuilder.h"
#include "downloadview/DownloadTabCountLoader.h"
#include "downloadview/LessonsDirWidget.h"
#include "downloadview/OfflineReadinessView.h"
#include "shell/PageRouter.h"
#include "shell/SettingsDialog.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"

#include "ui_DownloadPage.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

DownloadPage::DownloadPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::DownloadPage)
{
    m_ui->setupUi(this);
    RegisterPage(QStringLiteral("download"), this);

    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_ui->buttonDownloadAll),
                                    static_cast<QAbstractButton *>(m_ui->buttonDownloadFinish),
                                    static_cast<QAbstractButton *>(m_ui->buttonDownloadList)}) {
        connect(button, &QAbstractButton::clicked, this, &DownloadPage::ButtonSwitch);
        m_pages.insert(button, m_ui->pageDownloadAll);
    }
    connect(m_ui->buttonAllLessons, &QAbstractButton::clicked, this, &DownloadPage::AllLessonsClicked);
    connect(m_ui->buttonOpenFolder, &QAbstractButton::clicked, this, &DownloadPage::OpenFolderClicked);
    connect(m_ui->buttonDownloadSettings, &QAbstractButton::clicked, this, &DownloadPage::DownloadSettingsClicked);
    connect(m_ui->widgetLessonsDir, &LessonsDirWidget::classChanged, m_ui->pageDownloadAll,
            &DownloadAllPage::LessonsClassChanged);
    // "离线可用" is one more tab beside the three, with its line in the tab bar.
    OfflineReadinessView *readiness =
        OfflineReadinessView::AddTab(m_ui->layoutTabs, m_ui->buttonDownloadList, m_ui->switchWidget);
    connect(readiness->TabButton(), &QAbstractButton::clicked, this, &DownloadPage::ButtonSwitch);
    m_pages.insert(readiness->TabButton(), readiness);
    switchTo(m_ui->buttonDownloadAll);
}

DownloadPage::~DownloadPage() = default;

void DownloadPage::ButtonSwitch()
{
    auto *button = qobject_cast<QAbstractButton *>(sender());
    if (!button)
        return;
    SetUserValue(ValueNames::kCurrentDownloadTab, button->objectName());
    switchTo(button);
}

void DownloadPage::switchTo(QAbstractButton *target)
{
    if (QWidget *current = m_ui->switchWidget->currentWidget())
        QMetaObject::invokeMethod(current, "SwitchUnActive");
    for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
        if (it.key() != target)
            it.key()->setChecked(false);
    }
    QWidget *page = m_pages.value(target);
    if (!page)
        return;
    target->setChecked(true);
    m_ui->switchWidget->setCurrentWidget(page);
    if (!QMetaObject::invokeMethod(page, "SwitchActive", Q_ARG(QString, target->objectName())))
        qDebug() << "DownloadPage: the page has no SwitchActive" << page;
}

void DownloadPage::SwitchPage(const QString &pageName)
{
    qDebug() << "DownloadPage::SwitchPage" << pageName;
    if (pageName == QLatin1String("downall"))
        switchTo(m_ui->buttonDownloadAll);
    else if (pageName == QLatin1String("downfinish"))
        switchTo(m_ui->buttonDownloadFinish);
    else if (pageName == QLatin1String("downlist"))
        switchTo(m_ui->buttonDownloadList);
}

void DownloadPage::SwitchActive()
{
    RefreshTabNum();
}

void DownloadPage::SwitchUnActive() {}

// Counting the downloaded videos reads every row of the store: once the
// last count found a store the download list reads on a worker, the numbers
// are counted on one too (a few videos come or go between two counts, and
// the last count spares asking the store's size and opening it again), and
// those shown so far stay until then. Requests while a count is under way
// (a burst of finished downloads) make one more count after it.
void DownloadPage::RefreshTabNum()
{
    if (m_countingTabs) {
        m_countTabsAgain = true;
        return;
    }
    if (m_countedTotal > DownloadListBuilder::kReadAtOnce && !m_countedFile.isEmpty()
        && AppValue(ValueNames::kUserName).toString() == m_countedUser) {
        m_countingTabs = true;
        DownloadTabCountLoader::Start(m_countedFile, this, &DownloadPage::tabsCounted);
        return;
    }
    countTabsHere();
}

void DownloadPage::countTabsHere()
{
    int total = 0;
    int finished = 0;
    int unfinished = 0;
    CountVideos(total, finished, unfinished);
    m_countedUser = AppValue(ValueNames::kUserName).toString();
    m_countedTotal = total;
    m_countedFile = total > DownloadListBuilder::kReadAtOnce ? VideoListSnapshot::CurrentUserFile() : QString();
    showTabNumbers(total, finished, unfinished);
}

void DownloadPage::tabsCounted(const QString &databaseFile, int total, int finished, bool read)
{
    m_countingTabs = false;
    // Another student may have logged in meanwhile; a file the worker could
    // not read is counted here, as it always was.
    if (!read || databaseFile != m_countedFile || AppValue(ValueNames::kUserName).toString() != m_countedUser) {
        qDebug() << "DownloadPage: tab numbers of" << databaseFile << "not shown, counted again here";
        m_countTabsAgain = false;
        countTabsHere();
        return;
    }
    m_countedTotal = total;
    showTabNumbers(total, finished, total - finished);
    if (m_countTabsAgain) {
        m_countTabsAgain = false;
        RefreshTabNum();
    }
}

void DownloadPage::showTabNumbers(int total, int finished, int unfinished)
{
    m_ui->buttonDownloadAll->setText(QStringLiteral("本地课程（%1）").arg(total));
    m_ui->buttonDownloadFinish->setText(QStringLiteral("已下载（%1）").arg(finished));
    m_ui->buttonDownloadList->setText(QStringLiteral("下载列表（%1）").arg(unfinished));
}

void DownloadPage::ShowHideLessonsDir(bool show, bool finished)
{
    LessonsDirWidget *directory = m_ui->widgetLessonsDir;
    directory->SetFinishedOnly(finished);
    if (show) {
        directory->show();
        directory->Reload();
    } else {
        directory->hide();
    }
}

void DownloadPage::AllLessonsClicked()
{
    PageRouter::Route(QStringLiteral("page:/lessons"));
}

void DownloadPage::OpenFolderClicked()
{
    const QString folder = AppValue(ValueNames::kCachePath).toString();
    // A local path becomes a proper file address whether or not it starts with "/".
    const QUrl url = QUrl::fromLocalFile(folder);
    qDebug() << "DownloadPage::OpenFolderClicked" << url;
    if (folder.isEmpty() || !QDesktopServices::openUrl(url))
        qDebug() << "DownloadPage: could not open the video folder" << folder;
}

void DownloadPage::DownloadSettingsClicked()
{
    SettingsDialog dialog(MainWidgetInstance(), QStringLiteral("download"));
    dialog.exec();
}
