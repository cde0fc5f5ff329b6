/*
 * Runs the frameless main window: three top pages behind switch buttons, a tray icon, a system
 * menu shared by the title bar and the tray, and dragging and maximising from the caption strip.
 * Later starts of the program hand over a file to play through a UDP socket on the local host.
 * Pages are found by name through FindPage and called by method name with QMetaObject, so a
 * missing page or method is only logged. The first page shown depends on the start-up values: a
 * file to play, an unreadable file, online mode or offline mode. MainWidgetServices supplies the
 * hand-over port, the hand-over decoding and the updater hook.
 */
#include "shell/MainWidget.h"

#include "store/ValueNames.h"
#include "ui_MainWidget.h"

#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "core/ServerAddress.h"
#include "core/StartupProfile.h"
#include "shell/AboutDlg.h"
#include "shell/MainWidgetServices.h"
#include "shell/SettingsDialog.h"
#include "shell/TopPageFactory.h"
#include "shell/WaitDialog.h"
#include "shell/WindowResizeBands.h"
#include "store/SharedStore.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QUdpSocket>
#include <QUrl>
#include <QWindow>

namespace {
// SysMenuTriggered finds an action by comparing its text with these strings, ampersands included,
// so a text changed here changes both the menu and the match.
const char kMenuAbout[] = "关于";
const char kMenuSettings[] = "设置";
const char kMenuHelp[] = "帮助";
const char kMenuUpdate[] = "在线升级";
const char kMenuLogOut[] = "注销登录(&O)";
const char kMenuQuit[] = "退出(&E)";

const char kMenuStyle[] =
    "QMenu{background-image:url(://image/menu_bg.png);background-repeat:repeat-y;}"
    "QMenu::item{background-color:transparent;padding:5px 24px 5px 38px;}"
    "QMenu::item:selected{background-color:rgba(166,212,238,128);border:1px solid rgba(44,142,197,128);}"
    "QMenu::icon{padding-left:10px;background-color:transparent;}";

// Milliseconds given to startTimer; when this time runs out, an update check ends with the "no new
// version" text.
constexpr int kUpdateCheckLimitMs = 10000;

// The menu is also the tray's, so its dialogs may open while this window
// waits hidden in the tray. Closing one of them then would count as closing
// the last window and end the program.
void keepRunningWhenClosed(QWidget *dialog)
{
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
}

// invokeMethod fails when the page has no invokable method of that name taking one QString. With a
// queued connection, the call runs from the event loop after the current code returns.
void invokeOnPage(const QString &pageName, const char *method, Qt::ConnectionType type, const QString &argument)
{
    QObject *page = FindPage(pageName);
    if (!page) {
        qDebug() << "MainWidget: no page registered as" << pageName << "for" << method;
        return;
    }
    if (!QMetaObject::invokeMethod(page, method, type, Q_ARG(QString, argument)))
        qDebug() << "MainWidget: the" << pageName << "page has no" << method;
}
} // namespace

MainWidget::MainWidget(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , m_ui(new Ui::MainWidgetClass)
{
    m_ui->setupUi(this);
    m_resizeBands = new WindowResizeBands(this);
    connect(m_ui->buttonBarClose, &QAbstractButton::clicked, this, &MainWidget::ButtonClose);
    connect(m_ui->buttonBarMax, &QAbstractButton::clicked, this, &MainWidget::ButtonMax);
    connect(m_ui->buttonBarMin, &QAbstractButton::clicked, this, &MainWidget::ButtonMin);
    connect(m_ui->buttonBarDrop, &QAbstractButton::clicked, this, &MainWidget::ButtonDrop);
    connect(m_ui->buttonSwitchKejian, &QAbstractButton::clicked, this, &MainWidget::ButtonSwitch);
    connect(m_ui->buttonSwitchBofang, &QAbstractButton::clicked, this, &MainWidget::ButtonSwitch);
    connect(m_ui->buttonSwitchXueyuan, &QAbstractButton::clicked, this, &MainWidget::ButtonSwitch);

    m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/image/vantro_logo16.png")), this);
    m_trayIcon->setToolTip(QStringLiteral("Vantro播放器"));
    m_trayIcon->show();
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWidget::TrayActivated);

    createPages();
    m_ui->labelUserLink->setText(AppValue(ValueNames::kUserName).toString());

    buildSystemMenu();
    // The player keeps its floating play list beside the window as it moves.
    if (QObject *player = FindPage(QStringLiteral("player")))
        installEventFilter(player);
    show();

    bindHandOverSocket();
    chooseFirstPage();
}

MainWidget::~MainWidget()
{
    if (m_updateTimer != -1)
        killTimer(m_updateTimer);
}

void MainWidget::createPages()
{
    // m_pages keeps the order of this table. Each name is passed to TopPageFactory::Create.
    const struct {
        QAbstractButton *button;
        QWidget *container;
        const char *name;
    } pages[] = {
        {m_ui->buttonSwitchKejian, m_ui->pageKejian, "lessons"},
        {m_ui->buttonSwitchBofang, m_ui->pageBofang, "player"},
        {m_ui->buttonSwitchXueyuan, m_ui->pageXueyuan, "user"},
    };
    for (const auto &entry : pages) {
        QWidget *page = TopPageFactory::Create(QLatin1String(entry.name), entry.container);
        // The container from the form must already have a layout, since the page is added to it.
        entry.container->layout()->addWidget(page);
        m_pages.append({entry.button, entry.container, page});
        StartupProfile::Mark(QStringLiteral("page \"%1\" made").arg(QLatin1String(entry.name)));
    }
}

void MainWidget::buildSystemMenu()
{
    m_systemMenu.reset(new QMenu);
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    m_systemMenu->addAction(QString::fromUtf8(kMenuAbout));
    m_systemMenu->addAction(QString::fromUtf8(kMenuSettings));
    m_systemMenu->addAction(QString::fromUtf8(kMenuHelp));
    m_systemMenu->addAction(QString::fromUtf8(kMenuUpdate));
    m_systemMenu->addAction(QString::fromUtf8(kMenuLogOut));
    m_systemMenu->addAction(QIcon(QStringLiteral("://image/ico_exit.png")), QString::fromUtf8(kMenuQuit));
    m_systemMenu->setStyleSheet(QString::fromUtf8(kMenuStyle));
    connect(m_systemMenu.data(), &QMenu::triggered, this, &MainWidget::SysMenuTriggered);
}

void MainWidget::bindHandOverSocket()
{
    const MainWidgetServices &services = MainWidgetServices::Current();
    // When there is no port or no path decoder, no socket is made, so no hand-over is received.
    if (services.handOverPort == 0 || !services.handOverPath) {
        qDebug() << "MainWidget: no hand-over from later starts in this program";
        return;
    }
    m_socket = new QUdpSocket(this);
    // The fixed port is tried first. If it is taken, port 0 lets the system pick a free port, and
    // the port actually bound is the one published below.
    if (!m_socket->bind(QHostAddress::LocalHost, services.handOverPort)) {
        // Another account's client (or another program) holds the port: this
        // account's later starts find our own port in the single-instance segment.
        qDebug() << "MainWidget: hand-over port" << services.handOverPort << "not bound:"
                 << m_socket->errorString() << "- held by user id"
                 << (services.portOwner ? services.portOwner(services.handOverPort) : -1);
        if (!m_socket->bind(QHostAddress(QHostAddress::LocalHost), quint16(0))) {
            qDebug() << "MainWidget: no hand-over port at all:" << m_socket->errorString();
            return;
        }
    }
    if (services.publishHandOverPort)
        services.publishHandOverPort(m_socket->localPort());
    // readyRead is connected only after a bind succeeds, and only when handOverPath is set, which
    // handOver relies on.
    connect(m_socket, &QUdpSocket::readyRead, this, &MainWidget::ReadPendingDatagrams);
}

void MainWidget::chooseFirstPage()
{
    const QString videoPath = AppValue(ValueNames::kVideoPath).toString();
    // Order of precedence: a playable file, then an unreadable file, then the lessons page when
    // online, otherwise the user page.
    if (!videoPath.isEmpty() && FileExists(videoPath)) {
        SwitchPage(QStringLiteral("player"));
        invokeOnPage(QStringLiteral("player"), "PlayFile", Qt::QueuedConnection, videoPath);
    } else if (!AppValue(ValueNames::kUnreadableVideoPath).toString().isEmpty()) {
        showUnreadableFile(AppValue(ValueNames::kUnreadableVideoPath).toString());
    } else if (AppValue(ValueNames::kOnlineMode).toBool()) {
        SwitchPage(QStringLiteral("lessons"));
    } else {
        SwitchPage(QStringLiteral("user"));
    }
}

bool MainWidget::IsOnResizeBorder() const
{
    return IsOnResizeBorderAt(QCursor::pos());
}

bool MainWidget::IsOnResizeBorderAt(const QPoint &globalPos) const
{
    // An empty Qt::Edges value means the point is on no resize band.
    return m_resizeBands->EdgesAtGlobal(globalPos) != Qt::Edges();
}

void MainWidget::SwitchPage(const QString &pageName)
{
    qDebug() << "MainWidget::SwitchPage" << pageName;
    // Any name other than these three is ignored.
    if (pageName == QLatin1String("user"))
        switchTo(m_ui->buttonSwitchXueyuan);
    else if (pageName == QLatin1String("player"))
        switchTo(m_ui->buttonSwitchBofang);
    else if (pageName == QLatin1String("lessons"))
        switchTo(m_ui->buttonSwitchKejian);
}

QWidget *MainWidget::currentPage() const
{
    // Maps the stacked widget's current container back to its page, or returns null if the
    // container is not one of the three.
    QWidget *container = m_ui->switchWidget->currentWidget();
    for (const PageEntry &entry : m_pages) {
        if (entry.container == container)
            return entry.page;
    }
    return nullptr;
}

void MainWidget::switchTo(QAbstractButton *button)
{
    // The leaving page hears SwitchUnActive before the new page hears SwitchActive. Clicking the
    // button of the page already shown sends that page both calls.
    if (QWidget *leaving = currentPage())
        QMetaObject::invokeMethod(leaving, "SwitchUnActive");
    for (const PageEntry &entry : m_pages) {
        if (entry.button == button) {
            entry.button->setChecked(true);
            m_ui->switchWidget->setCurrentWidget(entry.container);
            QMetaObject::invokeMethod(entry.page, "SwitchActive");
        } else {
            entry.button->setChecked(false);
        }
    }
}

void MainWidget::StayOnTop(bool val)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, val);
    // Nothing changes when the flag already has the wanted value, but the window is shown in
    // either case.
    if (flags != windowFlags()) {
        // Told to the existing native window: setWindowFlags would make a new
        // one, while the old one may still be painted to.
        overrideWindowFlags(flags);
        if (QWindow *window = windowHandle())
            window->setFlags(flags);
    }
    show();
}

void MainWidget::ButtonClose()
{
    close();
}

void MainWidget::ButtonMin()
{
    showMinimized();
}

void MainWidget::ButtonMax()
{
    // Restoring puts the saved geometry back when showNormal did not. Maximising saves the
    // geometry first, so a restore can return to it.
    if (isMaximized()) {
        m_ui->buttonBarMax->setIcon(QIcon(QStringLiteral("://image/ico_bar_max.png")));
        showNormal();
        if (m_normalGeometry.isValid() && geometry() != m_normalGeometry)
            setGeometry(m_normalGeometry);
    } else {
        m_ui->buttonBarMax->setIcon(QIcon(QStringLiteral("://image/ico_bar_restore.png")));
        m_normalGeometry = geometry();
        showMaximized();
        applyMaximisedArea();
    }
}

void MainWidget::applyMaximisedArea()
{
    // A frameless window is not sized by every window manager (nor by a bare X
    // server): the maximised window covers the work area, leaving panels free.
    const QScreen *screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // When the window already covers the work area, it is left untouched.
    if (geometry() == area)
        return;
    setGeometry(area);
    // Setting the geometry of a window clears its maximised state.
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWidget::ButtonDrop()
{
    // The menu opens at the bottom-right corner of the drop button.
    const QPoint corner = m_ui->buttonBarDrop->mapToGlobal(m_ui->buttonBarDrop->rect().bottomRight());
    m_systemMenu->popup(corner);
}

void MainWidget::ButtonSwitch()
{
    // A call that does not come from a button signal has no button sender, and nothing happens.
    if (auto *button = qobject_cast<QAbstractButton *>(sender()))
        switchTo(button);
}

void MainWidget::TrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        bringForward();
        break;
    case QSystemTrayIcon::Context:
        m_systemMenu->popup(QCursor::pos());
        break;
    default:
        break;
    }
}

void MainWidget::bringForward()
{
    // Back from the tray or the task bar in the state it had (a maximised
    // window stays maximised).
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWidget::SysMenuTriggered(QAction *action)
{
    const QString text = action->text();
    qDebug() << "MainWidget::SysMenuTriggered" << text;
    if (text == QString::fromUtf8(kMenuAbout)) {
        AboutDlg about;
        keepRunningWhenClosed(&about);
        about.exec();
    } else if (text == QString::fromUtf8(kMenuSettings)) {
        SettingsDialog settings(this, QStringLiteral("normal"));
        keepRunningWhenClosed(&settings);
        settings.exec();
        // Applies the stay-on-top value, which the settings dialog may have changed.
        StayOnTop(AppValue(ValueNames::kStayOnTop).toBool());
    } else if (text == QString::fromUtf8(kMenuHelp)) {
        openHelpPage();
    } else if (text == QString::fromUtf8(kMenuUpdate)) {
        checkForUpdate();
    } else if (text == QString::fromUtf8(kMenuLogOut)) {
        endSession(true);
    } else if (text == QString::fromUtf8(kMenuQuit)) {
        endSession(false);
    }
}

void MainWidget::openHelpPage()
{
    const QUrl help = QUrl(SchoolServerBase()).resolved(QUrl(QStringLiteral("/Help.aspx")));
    if (!QDesktopServices::openUrl(help))
        qDebug() << "MainWidget: could not open the help page" << help;
}

void MainWidget::endSession(bool relogin)
{
    // Logging out must not log straight back in: the next login dialog waits
    // for the student. Start-up starts a fresh process when "relogin" is set.
    if (relogin)
        SetSharedValue(ValueNames::kAutoLogin, false);
    // QCoreApplication::exit(0) ends the event loop, and start-up reads kRelogin afterwards.
    SetAppValue(ValueNames::kRelogin, relogin);
    QCoreApplication::exit(0);
}

void MainWidget::closeEvent(QCloseEvent *event)
{
    // With minimise-on-close, playback is paused and the close is ignored, so the window stays
    // alive and only hides.
    if (AppValue(ValueNames::kMinOnClose).toBool()) {
        if (QObject *player = FindPage(QStringLiteral("player"))) {
            if (!QMetaObject::invokeMethod(player, "Pause", Qt::QueuedConnection))
                qDebug() << "MainWidget: the player page has no Pause";
        }
        // Without a tray to come back from, a hidden window would be lost to
        // the student: it goes to the task bar instead.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            hide();
        else
            showMinimized();
        event->ignore();
        return;
    }
    event->accept();
}

void MainWidget::ReadPendingDatagrams()
{
    // Every pending datagram, not just one: readyRead does not come again for
    // datagrams that were already waiting.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        // pendingDatagramSize can be -1, so the size is clamped to at least 0 before the buffer is
        // made.
        QByteArray datagram(int(qMax<qint64>(0, m_socket->pendingDatagramSize())), '\0');
        const qint64 read = m_socket->readDatagram(datagram.data(), datagram.size());
        if (read < 0) {
            qDebug() << "MainWidget: hand-over datagram unreadable:" << m_socket->errorString();
            break;
        }
        // The buffer is cut to the bytes actually read.
        datagram.truncate(int(read));
        handOver(datagram);
    }
}

void MainWidget::handOver(const QByteArray &datagram)
{
    const QString text = MainWidgetServices::Current().handOverPath(datagram);
    qDebug() << "MainWidget: hand-over" << text;
    // kVideoPath is set even when the file cannot be found.
    SetAppValue(ValueNames::kVideoPath, text);
    if (FileExists(text)) {
        bringForward();
        SwitchPage(QStringLiteral("player"));
        invokeOnPage(QStringLiteral("player"), "PlayFile", Qt::QueuedConnection, text);
    } else {
        bringForward();
        setFocus();
        const auto &shownName = MainWidgetServices::Current().handOverShownName;
        // handOverShownName is optional. Without it, or with an empty result, the window only
        // comes forward and no notice is shown.
        const QString shown = shownName ? shownName(datagram) : QString();
        if (!shown.isEmpty())
            showUnreadableFile(shown);
    }
}

void MainWidget::showUnreadableFile(const QString &name)
{
    qDebug() << "MainWidget: cannot play" << name;
    SwitchPage(QStringLiteral("player"));
    invokeOnPage(QStringLiteral("player"), "ShowNotice", Qt::QueuedConnection,
                 QStringLiteral("文件不存在或无法读取：") + name);
}

void MainWidget::checkForUpdate()
{
    // The tray's menu stays reachable while the wait dialog runs; a check
    // inside a check would take over the first one's timer and leave its
    // dialog open for good.
    if (m_updateDialog) {
        qDebug() << "MainWidget: a version check is already running";
        return;
    }
    // The dialog lives on the stack, and m_updateDialog points to it only while exec() runs.
    WaitDialog dialog;
    keepRunningWhenClosed(&dialog);
    m_updateDialog = &dialog;
    dialog.SetText(QStringLiteral("正在检查版本更新……"));
    // The timer starts before the updater is asked, so even without an updater the check ends at
    // the time limit.
    m_updateTimer = startTimer(kUpdateCheckLimitMs);
    const MainWidgetServices &services = MainWidgetServices::Current();
    if (!services.updateNow || !services.updateNow())
        qDebug() << "MainWidget: no updater library, the check ends by its time limit";
    dialog.exec();
    // The timer may have fired already, in which case timerEvent has set it to -1.
    if (m_updateTimer != -1)
        killTimer(m_updateTimer);
    m_updateTimer = -1;
    m_updateDialog = nullptr;
}

void MainWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_updateTimer) {
        QWidget::timerEvent(event);
        return;
    }
    killTimer(m_updateTimer);
    m_updateTimer = -1;
    // If the check is still waiting, its dialog gets the "no new version" text and closes after
    // 2000.
    if (m_updateDialog)
        m_updateDialog->CloseLater(QStringLiteral("暂无新版本，请稍后重试。"), 2000);
}

void MainWidget::NotifyNewVersion(QString info)
{
    qDebug() << "MainWidget::NotifyNewVersion" << info;
    // Results that arrive while no check is running are dropped.
    if (!m_updateDialog)
        return;
    // An empty result closes the dialog almost at once (after 1). Any other text stays up for
    // 2000.
    if (info.isEmpty())
        m_updateDialog->CloseLater(info, 1);
    else
        m_updateDialog->CloseLater(info, 2000);
}

bool MainWidget::inCaptionStrip(const QPoint &globalPos) const
{
    // The strip is measured from the top of the frame, so only the first kCaptionStripHeight rows
    // start a drag or maximise.
    return (globalPos - frameGeometry().topLeft()).y() < kCaptionStripHeight;
}

void MainWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && inCaptionStrip(event->globalPos())) {
        // Keeping the offset makes the window follow the cursor without jumping to it.
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        m_dragging = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWidget::mouseMoveEvent(QMouseEvent *event)
{
    // A maximised window is not dragged.
    if ((event->buttons() & Qt::LeftButton) && m_dragging && !isMaximized()) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MainWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends a drag, whichever button it was.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void MainWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double-click on the caption strip toggles between maximised and normal, as the maximise
    // button does.
    if (event->button() == Qt::LeftButton && inCaptionStrip(event->globalPos())) {
        ButtonMax();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MainWidget::paintEvent(QPaintEvent *)
{
    // Lets the style sheet paint this window's own background.
    QStyleOption option;
    // The option takes its state from this widget, so PE_Widget paints the style sheet background
    // for it.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
