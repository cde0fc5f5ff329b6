/*
 * Builds the user centre: a strip of five tab buttons over a stacked widget, with the download and
 * history pages made by the page factory and inserted into the stack. A map from each button to
 * its page, arrow label and gray and green icons drives SwitchTab. Button clicks and SwitchPage by
 * name both go through SwitchTab. The unread count stored in the application values sets the
 * message badge at construction and on later NotifyNews calls.
 */
#include "web/UserPage.h"

#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "shell/TopPageFactory.h"
#include "store/ValueNames.h"
#include "ui_UserPage.h"

#include <QDebug>
#include <QIcon>
#include <QMetaObject>

namespace {
const char kArrowStyle[] = "background-image:url(:/image/tab_arrow.png);\n"
                           "background-repeat: repeat-no;\n"
                           "background-position: bottom center;\n";
const char kNoArrowStyle[] = "background-image:none";
const char kBadgeStyle[] = "background-image: url(:/image/bg_new_msg.png);\n"
                           "background-repeat: no-repeat;\n"
                           "background-position: right top;";
} // namespace

UserPage::UserPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::UserPage)
{
    m_ui->setupUi(this);
    m_ui->widgetTopStrip->setAttribute(Qt::WA_StyledBackground);
    m_ui->widgetTabBar->setAttribute(Qt::WA_StyledBackground);
    // The stack keeps the tabs' order; the two native tabs come from their own folders.
    QWidget *download = AddMadePage(QStringLiteral("download"), QStringLiteral("pageDownload"), 1);
    QWidget *history = AddMadePage(QStringLiteral("history"), QStringLiteral("pageHistory"), 3);
    // Registered as "user", the name JsExtObj::NotifyNews looks up to reach this page.
    RegisterPage(QStringLiteral("user"), this);

    const QList<QAbstractButton *> buttons = {m_ui->buttonPersonal, m_ui->buttonDownload, m_ui->buttonMessage,
                                              m_ui->buttonHistory, m_ui->buttonNotes};
    for (QAbstractButton *button : buttons)
        connect(button, &QAbstractButton::clicked, this, &UserPage::ButtonSwitch);

    const auto icon = [](const char *colour, const char *name) {
        return QStringLiteral(":/image/ico_tab_%1_%2.png").arg(QLatin1String(colour), QLatin1String(name));
    };
    m_tabs.insert(m_ui->buttonPersonal, {m_ui->pagePersonal, m_ui->labelPersonal, icon("gray", "user"), icon("green", "user")});
    m_tabs.insert(m_ui->buttonDownload, {download, m_ui->labelDownload, icon("gray", "download"), icon("green", "download")});
    m_tabs.insert(m_ui->buttonMessage, {m_ui->pageMessage, m_ui->labelMessage, icon("gray", "speaker"), icon("green", "speaker")});
    m_tabs.insert(m_ui->buttonHistory, {history, m_ui->labelHistory, icon("gray", "clock"), icon("green", "clock")});
    m_tabs.insert(m_ui->buttonNotes, {m_ui->pageNotes, m_ui->labelNotes, icon("gray", "pen"), icon("green", "pen")});

    // Draws the badge from the count stored by earlier NotifyNews calls, then opens on the
    // download tab.
    NotifyNews(AppValue(ValueNames::kUserNotice).toInt());
    SwitchTab(m_ui->buttonDownload);
}

UserPage::~UserPage() = default;

QWidget *UserPage::AddMadePage(const QString &name, const QString &objectName, int index)
{
    QWidget *page = TopPageFactory::Create(name, m_ui->switchWidget);
    page->setObjectName(objectName);
    m_ui->switchWidget->insertWidget(index, page);
    return page;
}

void UserPage::SwitchActive()
{
}

void UserPage::SwitchUnActive()
{
}

void UserPage::ButtonSwitch()
{
    // A direct call has no sender, qobject_cast then yields null, and nothing switches.
    if (auto *button = qobject_cast<QAbstractButton *>(sender()))
        SwitchTab(button);
}

void UserPage::SwitchTab(QAbstractButton *button)
{
    // By name: a page without these methods is simply skipped.
    if (QWidget *leaving = m_ui->switchWidget->currentWidget())
        QMetaObject::invokeMethod(leaving, "SwitchUnActive");
    // The page being left was told before the stack's current widget changes here. The chosen
    // button gets the green icon, its arrow and the checked state; every other tab is unchecked
    // and shown in gray without an arrow.
    for (auto it = m_tabs.constBegin(); it != m_tabs.constEnd(); ++it) {
        const TabEntry &entry = it.value();
        if (it.key() == button) {
            it.key()->setIcon(QIcon(entry.greenIcon));
            it.key()->setChecked(true);
            entry.arrowLabel->setStyleSheet(QLatin1String(kArrowStyle));
            m_ui->switchWidget->setCurrentWidget(entry.page);
        } else {
            it.key()->setIcon(QIcon(entry.grayIcon));
            entry.arrowLabel->setStyleSheet(QLatin1String(kNoArrowStyle));
            it.key()->setChecked(false);
        }
        QMetaObject::invokeMethod(entry.page, "SwitchActive");
    }
}

void UserPage::SwitchPage(const QString &pageName)
{
    qDebug() << "UserPage::SwitchPage" << pageName;
    const QMap<QString, QAbstractButton *> byName = {
        {QStringLiteral("personal"), m_ui->buttonPersonal}, {QStringLiteral("download"), m_ui->buttonDownload},
        {QStringLiteral("message"), m_ui->buttonMessage},   {QStringLiteral("history"), m_ui->buttonHistory},
        {QStringLiteral("notes"), m_ui->buttonNotes},
    };
    // An unknown name gives a null button from value(), so the current tab stays.
    if (QAbstractButton *button = byName.value(pageName))
        SwitchTab(button);
}

void UserPage::NotifyNews(int num)
{
    qDebug() << "UserPage::NotifyNews" << num;
    // Zero clears the badge. A nonzero count shows the badge only when kNotifyMe is true;
    // otherwise the button keeps whatever style it had.
    if (num == 0)
        m_ui->buttonMessage->setStyleSheet(QString());
    else if (AppValue(ValueNames::kNotifyMe).toBool())
        m_ui->buttonMessage->setStyleSheet(QLatin1String(kBadgeStyle));
}
