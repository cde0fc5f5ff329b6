/*
 * Drives the main window with recording pages standing in for the real ones, so each test can
 * compare the exact calls the window and the page router make, in order. Before each test, init
 * provides the shell services, makes a fresh temporary environment with a user and saved default
 * settings, and installs page makers for "lessons", "player" and "user". cleanup undoes these in
 * reverse. Many tests queue a zero-delay timer before triggering a menu entry, because the timer
 * then fires inside the loop that entry runs, where it can answer or inspect the dialog. main also
 * acts as the program restarted by the log-out test.
 */
#include "app/ShellServices.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "app/StartupResources.h"
#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "shell/AboutDlg.h"
#include "shell/MainWidget.h"
#include "shell/MainWidgetPointer.h"
#include "shell/PageRouter.h"
#include "shell/SettingsDialog.h"
#include "shell/TopPageFactory.h"
#include "shell/WaitDialog.h"
#include "store/Settings.h"
#include "store/SharedStore.h"
#include "store/ValueNames.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QWindow>
#include <QtTest>

#include <thread>

namespace {
// Set by the log-out test: the restarted copy of this program only leaves a mark.
const char kRestartMarkVariable[] = "TST_MAINWIDGET_RESTART_MARK";

// What the pages were asked to do, in order, as "page.Method(argument)".
QStringList &calls()
{
    // A function-local static, so every test and every RecordingPage share one list; init clears
    // it so each test sees only its own calls.
    static QStringList list;
    return list;
}

// A top-level or sub-page that records every call the main window and the
// router make on it.
class RecordingPage : public QWidget
{
    Q_OBJECT
public:
    // Registration under the name lets the router find the page by that name; the name also
    // prefixes every recorded call.
    explicit RecordingPage(const QString &name, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_name(name)
    {
        RegisterPage(name, this);
    }
    // Q_INVOKABLE makes these callable by name through QMetaObject::invokeMethod, which is how
    // queued steps can reach a page.
    Q_INVOKABLE void SwitchActive() { record("SwitchActive"); }
    Q_INVOKABLE void SwitchUnActive() { record("SwitchUnActive"); }
    Q_INVOKABLE void SwitchPage(const QString &pageName) { record("SwitchPage", pageName); }
    Q_INVOKABLE void ParseParam(const QString &pageParam) { record("ParseParam", pageParam); }
    Q_INVOKABLE void PlayFile(const QString &path) { record("PlayFile", path); }
    Q_INVOKABLE void ShowNotice(const QString &text) { record("ShowNotice", text); }
    Q_INVOKABLE void Pause() { record("Pause"); }

protected:
    // Records only move events of the registered main widget, and only once this page is installed
    // as a filter; returning false lets the move go on to the window unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move && watched == MainWidgetInstance())
            record("WindowMoved");
        return false;
    }

private:
    // For example, "player" recording PlayFile with "/tmp/a.mp4" gives
    // "player.PlayFile(/tmp/a.mp4)", and an empty argument gives "lessons.SwitchActive()".
    void record(const char *method, const QString &argument = QString())
    {
        calls() << QStringLiteral("%1.%2(%3)").arg(m_name, QLatin1String(method), argument);
    }
    QString m_name;
};

// Registered as the handler for a URL scheme, so QDesktopServices hands it the URL instead of
// opening a browser; the slot name must match the one passed to setUrlHandler.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Hidden widgets are skipped, so a dialog that was closed but not yet deleted is not found;
// returns nullptr when none of type T is showing.
template<typename T>
T *topLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Matches the exact action text, "&" mnemonic included. A missing entry aborts the whole run
// through qFatal, so the final return is never reached.
QAction *menuAction(MainWidget *window, const QString &text)
{
    for (QAction *action : window->SystemMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    qFatal("no menu entry %s", qPrintable(text));
    return nullptr;
}

// Runs the event loop the way start-up does and triggers the menu entry in it.
int runLoopAndTrigger(MainWidget *window, const QString &text)
{
    // The zero timer fires only once exec runs, so the entry is triggered inside the loop and exec
    // returns whatever code the entry's handler ends it with.
    QTimer::singleShot(0, window, [=] { menuAction(window, text)->trigger(); });
    return QApplication::exec();
}

// QIcon has no equality, so both icons are rendered at the caption buttons' 20 by 20 icon size and
// the images are compared.
bool sameImage(const QIcon &icon, const QString &resource)
{
    return icon.pixmap(20, 20).toImage() == QIcon(resource).pixmap(20, 20).toImage();
}
} // namespace

// The main window with recording pages in place of the real ones, against a
// real user and shared database in a temporary folder.
class TestMainWidget : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init before and cleanup after every test function, and each "_data" function
    // supplies the rows its test is run with.
    void init();
    void cleanup();

    void formObjectsSizesAndTexts();
    void systemMenuEntries();
    void firstPage_data();
    void firstPage();
    void switchingCallsLeaveThenShow();
    void playerWatchesTheWindowMoving();
    void router_data();
    void router();
    void borderTest_data();
    void borderTest();
    void captionStripDrag_data();
    void captionStripDrag();
    void maximisedWindowNeitherResizesNorDrags();
    void doubleClickInStripMaximisesAndRestores();
    void bandsResizeOverChildWidgets();
    void bandsResizeOverNativeChildWindows();
    void handOverPlaysExistingFile();
    void handOverZeroByteOnlyRaises();
    void handOverReadsEveryPendingDatagram();
    void closeRule_data();
    void closeRule();
    void quitEntryQuitsEvenWhenClosingMinimises();
    void dialogFromTheTrayKeepsTheProgramRunning_data();
    void dialogFromTheTrayKeepsTheProgramRunning();
    void logOutRestartsWithoutAutoLogin();
    void stayOnTop();
    void settingsEntryAppliesStayOnTop();
    void aboutEntryShowsAboutBox();
    void helpEntryOpensHelpPage();
    void trayActivation_data();
    void trayActivation();
    void updateCheckShowsNotice();
    void updateCheckClosesOnNewVersionFromAnotherThread();
    void secondUpdateCheckWhileOneRunsIsRefused();
    void updateCheckGivesUpAfterTenSeconds();
    void notifyOutsideACheckDoesNothing();

private:
    // Creates the window and registers it as the main widget; the window is owned through m_window
    // and deleted in cleanup.
    MainWidget *makeWindow();

    // Reset in every init and cleanup, so each test gets a fresh temporary folder.
    QScopedPointer<TestEnvironment> m_env;
    // QPointer becomes null if the window is destroyed elsewhere, so the delete in cleanup is then
    // a no-op.
    QPointer<MainWidget> m_window;
    // Set only by the router test; stays null otherwise.
    QPointer<QWidget> m_download;
};

void TestMainWidget::init()
{
    // What the program hands its window at start-up: hand-over and updater.
    ProvideShellServices();
    // The environment is created before the user is chosen and the settings are written, so both
    // land in the temporary folder.
    m_env.reset(new TestEnvironment);
    TestEnvironment::UseUser(QStringLiteral("student01"));
    // Defaults are saved so the window reads a complete settings file rather than an empty one.
    InitDefaultSettings();
    SaveSettings();
    SetAppValue(ValueNames::kOnlineMode, true);
    // A null video path means the window is not started with a file; firstPage overrides it.
    SetAppValue(ValueNames::kVideoPath, QVariant());
    SetAppValue(ValueNames::kRelogin, false);
    for (const char *name : {"lessons", "player", "user"}) {
        const QString page = QLatin1String(name);
        // The name is captured by value because the maker outlives the loop's local.
        TopPageFactory::SetMaker(page, [page](QWidget *parent) { return new RecordingPage(page, parent); });
    }
    calls().clear();
}

void TestMainWidget::cleanup()
{
    // Cleared before deleting, so nothing reaching the main widget through the shared pointer
    // finds a deleted window.
    SetMainWidget(nullptr);
    delete m_window;
    delete m_download;
    // Makers capture nothing from the test object, but are cleared so the next init installs a
    // fresh set.
    TopPageFactory::ClearMakers();
    m_env.reset();
}

MainWidget *TestMainWidget::makeWindow()
{
    m_window = new MainWidget;
    SetMainWidget(m_window);
    // A fixed position away from the screen corner gives the border and drag tests known
    // coordinates.
    m_window->move(40, 30);
    return m_window;
}

void TestMainWidget::formObjectsSizesAndTexts()
{
    MainWidget *w = makeWindow();
    QCOMPARE(w->objectName(), QStringLiteral("MainWidgetClass"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Vantro网校"));
    QCOMPARE(w->size(), QSize(1224, 730));
    QCOMPARE(w->minimumSize(), QSize(640, 480));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->isVisible());
    QCOMPARE(child<QWidget>(w, "widgetCaptionBar")->height(), 44);
    // Row 43 of the 44-pixel bar maps to window row 44, so the bar starts one pixel down, below
    // the window's border.
    QCOMPARE(child<QWidget>(w, "widgetCaptionBar")->mapTo(w, QPoint(0, 43)).y(), 44);
    QCOMPARE(child<QWidget>(w, "widgetBar")->size(), QSize(371, 36));
    QCOMPARE(child<QLabel>(w, "labelUserLink")->text(), QStringLiteral("student01"));
    QVERIFY(child<QWidget>(w, "frameBorder"));
    // One page per maker installed in init.
    QVERIFY(child<QStackedWidget>(w, "switchWidget")->count() == 3);

    const QList<QPair<QString, QString>> switches = {{"buttonSwitchKejian", "课件库"},
                                                     {"buttonSwitchBofang", "播放器"},
                                                     {"buttonSwitchXueyuan", "学员中心"}};
    for (const auto &entry : switches) {
        auto *button = child<QAbstractButton>(w, entry.first);
        QCOMPARE(button->text(), entry.second);
        QVERIFY(button->isCheckable());
        QCOMPARE(button->iconSize(), QSize(22, 22));
    }
    const QStringList caption = {"buttonBarDrop", "buttonBarMin", "buttonBarMax", "buttonBarClose"};
    for (const QString &name : caption) {
        auto *button = child<QAbstractButton>(w, name);
        QCOMPARE(button->size(), QSize(21, 21));
        QCOMPARE(button->iconSize(), QSize(20, 20));
        QVERIFY(!button->icon().isNull());
    }
    QCOMPARE(w->TrayIcon()->toolTip(), QStringLiteral("Vantro播放器"));
    QVERIFY(!w->TrayIcon()->icon().isNull());
}

void TestMainWidget::systemMenuEntries()
{
    MainWidget *w = makeWindow();
    QStringList texts;
    for (QAction *action : w->SystemMenu()->actions())
        texts << action->text();
    QCOMPARE(texts, QStringList({"关于", "设置", "帮助", "在线升级", "注销登录(&O)", "退出(&E)"}));
    // Only the last entry, quit, is required to carry an icon.
    QVERIFY(!w->SystemMenu()->actions().last()->icon().isNull());

    // The drop button opens the menu below its bottom-right corner.
    QTimer::singleShot(0, w, [w] { w->SystemMenu()->hide(); });
    ClickChild(w, "buttonBarDrop");
    QTRY_VERIFY(!w->SystemMenu()->isVisible());
}

// Online starts on the lesson page, offline on the student page, and a start-up file that exists
// switches to the player; a missing file changes nothing.
void TestMainWidget::firstPage_data()
{
    QTest::addColumn<bool>("onlineMode");
    QTest::addColumn<QString>("videoPath"); // "existing" names a real file
    QTest::addColumn<QString>("checkedButton");
    QTest::addColumn<bool>("plays");
    QTest::newRow("online") << true << "" << "buttonSwitchKejian" << false;
    QTest::newRow("offline") << false << "" << "buttonSwitchXueyuan" << false;
    QTest::newRow("started with a file") << false << "existing" << "buttonSwitchBofang" << true;
    QTest::newRow("started with a missing file") << true << "/nowhere/lesson.mp4" << "buttonSwitchKejian" << false;
}

void TestMainWidget::firstPage()
{
    QFETCH(bool, onlineMode);
    QFETCH(QString, videoPath);
    QFETCH(QString, checkedButton);
    QFETCH(bool, plays);
    // The placeholder becomes a real file in the temporary folder; opening it for writing creates
    // it with zero bytes.
    if (videoPath == QLatin1String("existing")) {
        videoPath = m_env->path(QStringLiteral("第一课.mp4"));
        QFile file(videoPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SetAppValue(ValueNames::kOnlineMode, onlineMode);
    // An empty path leaves the null value set by init.
    if (!videoPath.isEmpty())
        SetAppValue(ValueNames::kVideoPath, videoPath);

    MainWidget *w = makeWindow();
    for (const char *name : {"buttonSwitchKejian", "buttonSwitchBofang", "buttonSwitchXueyuan"})
        QCOMPARE(child<QAbstractButton>(w, name)->isChecked(), checkedButton == QLatin1String(name));
    // Playing is queued: it happens once the window is up.
    QVERIFY(!calls().join(',').contains("PlayFile"));
    // Runs the queued play request, which the window posts rather than performing during
    // construction.
    QCoreApplication::processEvents();
    QCOMPARE(calls().contains(QStringLiteral("player.PlayFile(%1)").arg(videoPath)), plays);
}

void TestMainWidget::switchingCallsLeaveThenShow()
{
    MainWidget *w = makeWindow();
    auto *stack = child<QStackedWidget>(w, "switchWidget");
    calls().clear();

    ClickChild(w, "buttonSwitchBofang");
    // The current page is always told to leave before the new one is shown.
    QCOMPARE(calls(), QStringList({"lessons.SwitchUnActive()", "player.SwitchActive()"}));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageBofang"));
    QVERIFY(child<QAbstractButton>(w, "buttonSwitchBofang")->isChecked());
    QVERIFY(!child<QAbstractButton>(w, "buttonSwitchKejian")->isChecked());

    // The page already shown is left and shown again.
    calls().clear();
    w->SwitchPage(QStringLiteral("player"));
    QCOMPARE(calls(), QStringList({"player.SwitchUnActive()", "player.SwitchActive()"}));
    // Clicking the checked button keeps it checked.
    calls().clear();
    ClickChild(w, "buttonSwitchBofang");
    QVERIFY(child<QAbstractButton>(w, "buttonSwitchBofang")->isChecked());
    QCOMPARE(calls(), QStringList({"player.SwitchUnActive()", "player.SwitchActive()"}));

    calls().clear();
    w->SwitchPage(QStringLiteral("user"));
    QCOMPARE(calls(), QStringList({"player.SwitchUnActive()", "user.SwitchActive()"}));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageXueyuan"));

    calls().clear();
    // An empty name, a name with no top-level page ("download") and a name in the wrong case
    // ("Lessons") are all ignored, so matching is exact.
    for (const char *name : {"", "download", "Lessons"})
        w->SwitchPage(QLatin1String(name));
    QVERIFY(calls().isEmpty());
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageXueyuan"));
}

void TestMainWidget::playerWatchesTheWindowMoving()
{
    MainWidget *w = makeWindow();
    calls().clear();
    w->move(w->pos() + QPoint(15, 10));
    // QTRY waits because the move event may be delivered only after move returns.
    QTRY_VERIFY(calls().contains(QStringLiteral("player.WindowMoved()")));
}

// Addresses are "page:/" then names split by "/", with anything after the first "::" handed to the
// last page's ParseParam. For "page:/user/download::3": lessons leaves, user is shown, user
// switches to download, download parses "3". The walk stops at an unknown name or at a registered
// object that is not a page widget, and the prefix is matched case-sensitively.
void TestMainWidget::router_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("expected");
    const QStringList toUser = {"lessons.SwitchUnActive()", "user.SwitchActive()"};
    QTest::newRow("sub-page with parameter")
        << "page:/user/download::3" << (toUser + QStringList({"user.SwitchPage(download)", "download.ParseParam(3)"}));
    QTest::newRow("three levels") << "page:/user/download/downall"
                                  << (toUser + QStringList({"user.SwitchPage(download)", "download.SwitchPage(downall)"}));
    QTest::newRow("parameter on the first level")
        << "page:/lessons::reload_page"
        << QStringList({"lessons.SwitchUnActive()", "lessons.SwitchActive()", "lessons.ParseParam(reload_page)"});
    QTest::newRow("top level only") << "page:/player" << QStringList({"lessons.SwitchUnActive()", "player.SwitchActive()"});
    QTest::newRow("prefix alone") << "page:/" << QStringList();
    QTest::newRow("unknown name ends the walk")
        << "page:/user/nosuch/downall" << (toUser + QStringList({"user.SwitchPage(nosuch)"}));
    QTest::newRow("unknown first name") << "page:/nosuch/download::3" << QStringList();
    QTest::newRow("object that is not a page widget ends the walk")
        << "page:/user/plainobject/x" << (toUser + QStringList({"user.SwitchPage(plainobject)"}));
    QTest::newRow("parameter with separators") << "page:/user/download::a::b"
                                               << (toUser + QStringList({"user.SwitchPage(download)", "download.ParseParam(a::b)"}));
    QTest::newRow("empty parameter") << "page:/user/download::"
                                     << (toUser + QStringList({"user.SwitchPage(download)"}));
    QTest::newRow("not a page address") << "http://example.org/user" << QStringList();
    QTest::newRow("prefix in upper case") << "PAGE:/user" << QStringList();
}

void TestMainWidget::router()
{
    QFETCH(QString, address);
    QFETCH(QStringList, expected);
    makeWindow();
    // A parentless page registered as "download"; kept in m_download so cleanup deletes it.
    m_download = new RecordingPage(QStringLiteral("download"));
    QObject plainObject;
    // A plain QObject under a page name, to show the walk stops at objects that are not page
    // widgets.
    RegisterPage(QStringLiteral("plainobject"), &plainObject);
    calls().clear();

    PageRouter::Route(address);
    // Every step is queued: nothing happens inside the caller.
    QVERIFY(calls().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(calls(), expected);
}

// Positions are relative to the window's outer corner on a 1224 by 730 window. By these rows,
// columns 1 to 3 and 1221 to 1223 count as border, column 0 and row 0 do not, row 727 and the
// corner at row 729 count, and row 726 does not.
void TestMainWidget::borderTest_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("onBorder");
    QTest::newRow("top-left corner") << QPoint(2, 2) << true;
    QTest::newRow("top-right corner") << QPoint(1221, 1) << true;
    QTest::newRow("bottom-left corner") << QPoint(3, 727) << true;
    QTest::newRow("bottom-right corner") << QPoint(1223, 729) << true;
    QTest::newRow("left edge") << QPoint(1, 300) << true;
    QTest::newRow("inside the left band") << QPoint(3, 300) << true;
    QTest::newRow("just inside the left edge band") << QPoint(4, 300) << false;
    QTest::newRow("outermost column") << QPoint(0, 300) << false;
    QTest::newRow("right edge") << QPoint(1223, 300) << true;
    QTest::newRow("inside the right band") << QPoint(1221, 300) << true;
    QTest::newRow("just left of the right band") << QPoint(1220, 300) << false;
    QTest::newRow("top edge") << QPoint(600, 1) << true;
    QTest::newRow("outermost row") << QPoint(600, 0) << false;
    QTest::newRow("bottom edge") << QPoint(600, 727) << true;
    QTest::newRow("above the bottom band") << QPoint(600, 726) << false;
    QTest::newRow("middle") << QPoint(600, 300) << false;
    QTest::newRow("outside") << QPoint(-2, 300) << false;
}

void TestMainWidget::borderTest()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, onBorder);
    MainWidget *w = makeWindow();
    // Adding the outer top-left turns the window-relative row into a global point, which is what
    // IsOnResizeBorderAt takes.
    QCOMPARE(w->IsOnResizeBorderAt(w->frameGeometry().topLeft() + pos), onBorder);
}

// The caption bar spans window rows 1 to 44 under the one-pixel border, and the drag strip reaches
// down to row 44.
void TestMainWidget::captionStripDrag_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("drags");
    QTest::newRow("top row") << 0 << true;
    QTest::newRow("last row of the strip") << 44 << true;
    QTest::newRow("first row below") << 45 << false;
}

void TestMainWidget::captionStripDrag()
{
    QFETCH(int, y);
    QFETCH(bool, drags);
    MainWidget *w = makeWindow();
    const QPoint start = w->pos();
    PressMouse(w, QPoint(600, y));
    MoveMouseHeld(w, QPoint(630, y + 20));
    // A drag of (30, 20) while held moves the window by the same amount, or not at all below the
    // strip.
    QCOMPARE(w->pos(), drags ? start + QPoint(30, 20) : start);
    ReleaseMouse(w, QPoint(630, y + 20));
    // After the release moves do nothing.
    const QPoint after = w->pos();
    MoveMouseHeld(w, QPoint(700, y + 50));
    QCOMPARE(w->pos(), after);
}

void TestMainWidget::maximisedWindowNeitherResizesNorDrags()
{
    MainWidget *w = makeWindow();
    w->ButtonMax();
    QVERIFY(w->isMaximized());
    const QRect maximised = w->geometry();
    // One point on each band, placed from the maximised size rather than the normal one.
    for (const QPoint &pos : {QPoint(1, 1), QPoint(1, 200), QPoint(maximised.width() - 2, 200), QPoint(200, maximised.height() - 2)})
        QVERIFY(!w->IsOnResizeBorderAt(w->frameGeometry().topLeft() + pos));
    PressMouse(w, QPoint(200, 10));
    MoveMouseHeld(w, QPoint(260, 60));
    ReleaseMouse(w, QPoint(260, 60));
    QCOMPARE(w->geometry(), maximised);
    // A press on the band does not resize either.
    DragWindowBy(w->windowHandle(), QPoint(1, 200), QPoint(40, 0));
    QCOMPARE(w->geometry(), maximised);
}

void TestMainWidget::doubleClickInStripMaximisesAndRestores()
{
    MainWidget *w = makeWindow();
    const QRect normal = w->geometry();
    auto *maxButton = child<QAbstractButton>(w, "buttonBarMax");
    QVERIFY(sameImage(maxButton->icon(), "://image/ico_bar_max.png"));

    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(600, 20));
    QVERIFY(w->isMaximized());
    // Maximising fills the screen's available area, not its full geometry.
    QCOMPARE(w->geometry(), w->windowHandle()->screen()->availableGeometry());
    QVERIFY(sameImage(maxButton->icon(), "://image/ico_bar_restore.png"));

    // The same button restores the window and swaps its icon back.
    QTest::mouseClick(maxButton, Qt::LeftButton);
    QVERIFY(!w->isMaximized());
    QCOMPARE(w->geometry(), normal);
    QVERIFY(sameImage(maxButton->icon(), "://image/ico_bar_max.png"));

    // Below the strip a double click does nothing.
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(600, 200));
    QVERIFY(!w->isMaximized());
}

void TestMainWidget::bandsResizeOverChildWidgets()
{
    MainWidget *w = makeWindow();
    w->setGeometry(100, 80, 900, 600);
    QWindow *window = w->windowHandle();
    // The left band lies over the page stack, a child widget: the window still resizes.
    QVERIFY(w->childAt(2, 300));
    // Left band moved by (-50, 10): x 100 becomes 50 and width 900 becomes 950, while the vertical
    // part is ignored.
    DragWindowBy(window, QPoint(2, 300), QPoint(-50, 10));
    QCOMPARE(w->geometry(), QRect(50, 80, 950, 600));

    // Bottom-right corner, shrunk below the smallest size: stops at 640 x 480.
    DragWindowBy(window, QPoint(w->width() - 2, w->height() - 2), QPoint(-2000, -2000));
    QCOMPARE(w->geometry(), QRect(50, 80, 640, 480));

    // Top edge upwards: the bottom stays where it was.
    DragWindowBy(window, QPoint(300, 1), QPoint(0, -20));
    QCOMPARE(w->geometry(), QRect(50, 60, 640, 500));

    // Away from the bands the page gets its press and nothing is resized.
    DragWindowBy(window, QPoint(300, 300), QPoint(50, 50));
    QCOMPARE(w->geometry(), QRect(50, 60, 640, 500));
}

void TestMainWidget::bandsResizeOverNativeChildWindows()
{
    // A child with a native window of its own (as a video surface may have)
    // gets the mouse directly from the window system; its part of the bands
    // still resizes the main window.
    MainWidget *w = makeWindow();
    w->setGeometry(100, 80, 900, 600);
    auto *cover = new QWidget(w);
    cover->setGeometry(0, 200, 60, 200);
    // winId forces the child to get a native window of its own.
    cover->winId();
    cover->show();
    QVERIFY(cover->windowHandle() && cover->windowHandle() != w->windowHandle());
    // Point (2, 50) in the cover is window point (2, 250), on the left band; dragging 30 left
    // gives x 70 and width 930.
    DragWindowBy(cover->windowHandle(), QPoint(2, 50), QPoint(-30, 0));
    QCOMPARE(w->geometry(), QRect(70, 80, 930, 600));
    // Off the band the child keeps its events.
    DragWindowBy(cover->windowHandle(), QPoint(30, 50), QPoint(-30, 0));
    QCOMPARE(w->geometry(), QRect(70, 80, 930, 600));
}

void TestMainWidget::handOverPlaysExistingFile()
{
    MainWidget *w = makeWindow();
    // A space and non-ASCII characters make sure the path survives the hand-over's encoding.
    const QString path = m_env->path(QStringLiteral("交给我 lesson.mp4"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Hidden first, to show that a hand-over brings the window back.
    w->hide();
    calls().clear();
    QVERIFY(SingleInstance::SendHandOver(path));
    QTRY_VERIFY(calls().contains(QStringLiteral("player.PlayFile(%1)").arg(path)));
    // The handed-over path also becomes the stored video path.
    QCOMPARE(AppValue(ValueNames::kVideoPath).toString(), path);
    QVERIFY(w->isVisible());
    QVERIFY(child<QAbstractButton>(w, "buttonSwitchBofang")->isChecked());
}

void TestMainWidget::handOverZeroByteOnlyRaises()
{
    MainWidget *w = makeWindow();
    w->hide();
    calls().clear();
    // An empty hand-over only raises the window: no page call and no page switch.
    QVERIFY(SingleInstance::SendHandOver(QString()));
    QTRY_VERIFY(w->isVisible());
    // Lets any queued page call arrive before checking that none came.
    QCoreApplication::processEvents();
    QVERIFY(calls().isEmpty());
    QVERIFY(child<QAbstractButton>(w, "buttonSwitchKejian")->isChecked());

    // A minimised window comes back too, and a file that is not there is
    // named on the player page instead of nothing happening.
    w->showMinimized();
    QVERIFY(SingleInstance::SendHandOver(QStringLiteral("/no/such/file.mp4")));
    QTRY_VERIFY(!w->isMinimized());
    QTRY_VERIFY(calls().contains(QStringLiteral("player.ShowNotice(文件不存在或无法读取：/no/such/file.mp4)")));
    QVERIFY(calls().filter("PlayFile").isEmpty());
    QVERIFY(child<QAbstractButton>(w, "buttonSwitchBofang")->isChecked());
}

void TestMainWidget::handOverReadsEveryPendingDatagram()
{
    MainWidget *w = makeWindow();
    QStringList paths;
    for (const QString &name : {QStringLiteral("one.mp4"), QStringLiteral("two.mp4")}) {
        paths << m_env->path(name);
        QFile file(paths.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    calls().clear();
    // Both arrive before the window reads.
    QUdpSocket sender;
    for (const QString &path : paths)
        QCOMPARE(sender.writeDatagram(path.toUtf8(), QHostAddress::LocalHost, SingleInstance::kHandOverPort),
                 qint64(path.toUtf8().size()));
    // Both files are played, in the order sent.
    QTRY_VERIFY(calls().filter("PlayFile").size() == 2);
    QCOMPARE(calls().filter("PlayFile"), QStringList({"player.PlayFile(" + paths.at(0) + ")", "player.PlayFile(" + paths.at(1) + ")"}));
    // The window only has to exist to receive the datagrams.
    Q_UNUSED(w);
}

void TestMainWidget::closeRule_data()
{
    QTest::addColumn<bool>("minOnClose");
    QTest::newRow("minimise to the tray") << true;
    QTest::newRow("quit") << false;
}

void TestMainWidget::closeRule()
{
    QFETCH(bool, minOnClose);
    SetAppValue(ValueNames::kMinOnClose, minOnClose);
    MainWidget *w = makeWindow();
    calls().clear();
    ClickChild(w, "buttonBarClose");
    // Quitting hides the window; minimising hides it into the tray when there is one, else leaves
    // it minimised on the task bar.
    if (!minOnClose)
        QVERIFY(!w->isVisible());
    else if (QSystemTrayIcon::isSystemTrayAvailable())
        QVERIFY(!w->isVisible()); // waits in the tray
    else
        QVERIFY(w->isVisible() && w->isMinimized()); // no tray here: on the task bar
    QCoreApplication::processEvents();
    // Only minimising pauses the player; quitting calls no page.
    QCOMPARE(calls(), minOnClose ? QStringList({"player.Pause()"}) : QStringList());
    // Whether the close itself was accepted.
    w->showNormal();
    // close returns whether the window accepted the close, which it refuses while closing
    // minimises.
    QCOMPARE(w->close(), !minOnClose);
}

void TestMainWidget::quitEntryQuitsEvenWhenClosingMinimises()
{
    SetAppValue(ValueNames::kMinOnClose, true);
    SetAppValue(ValueNames::kRelogin, true);
    MainWidget *w = makeWindow();
    // The quit entry ends the loop with 0 even though closing is set to minimise, and clears the
    // relogin flag set just before.
    QCOMPARE(runLoopAndTrigger(w, QStringLiteral("退出(&E)")), 0);
    QCOMPARE(AppValue(ValueNames::kRelogin), QVariant(false));
}

void TestMainWidget::dialogFromTheTrayKeepsTheProgramRunning_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("about") << "关于";
    QTest::newRow("settings") << "设置";
    QTest::newRow("version check") << "在线升级";
}

void TestMainWidget::dialogFromTheTrayKeepsTheProgramRunning()
{
    // The window waits in the tray, hidden; the student opens a dialog from
    // the tray menu and closes it. The program must go on running.
    QFETCH(QString, entry);
    SetAppValue(ValueNames::kMinOnClose, true);
    MainWidget *w = makeWindow();
    w->hide();
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    bool answered = false;
    // The outer timer runs once exec starts; the inner one is queued before the trigger, so it
    // fires inside the loop of whichever dialog the entry opens and answers it. A wait dialog is
    // answered through NotifyNewVersion with an empty text.
    QTimer::singleShot(0, w, [&, w] {
        QTimer::singleShot(0, w, [&, w] {
            if (AboutDlg *about = topLevel<AboutDlg>())
                about->accept();
            else if (auto *settings = w->findChild<SettingsDialog *>())
                settings->accept();
            else if (topLevel<WaitDialog>())
                w->NotifyNewVersion(QString());
            else
                return;
            answered = true;
        });
        menuAction(w, entry)->trigger();
        // Anything the closing dialog posted is handled before this.
        QTimer::singleShot(50, w, [] { QCoreApplication::exit(7); });
    });
    QCOMPARE(QApplication::exec(), 7);
    QVERIFY(answered);
    // Closing a dialog while the main window is hidden must not count as the last window closing,
    // or the program would end.
    QCOMPARE(lastWindowClosed.count(), 0);
}

void TestMainWidget::logOutRestartsWithoutAutoLogin()
{
    SetSharedValue(ValueNames::kAutoLogin, true);
    MainWidget *w = makeWindow();
    // Log-out ends the loop with 0, sets relogin and turns automatic login off in the shared
    // store.
    QCOMPARE(runLoopAndTrigger(w, QStringLiteral("注销登录(&O)")), 0);
    QCOMPARE(AppValue(ValueNames::kRelogin), QVariant(true));
    QCOMPARE(SharedValue(ValueNames::kAutoLogin), QVariant(false));

    // What start-up does next: with "relogin" set it starts the program anew.
    // The program here is this test, which only leaves a mark when restarted.
    const QString mark = m_env->path(QStringLiteral("restarted"));
    // Set only around the restart, so the child inherits it and this process is left without it.
    qputenv(kRestartMarkVariable, mark.toUtf8());
    const bool started = StartProgramAgain();
    qunsetenv(kRestartMarkVariable);
    QVERIFY(started);
    // The restarted copy runs main's mark branch and creates the file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 15000);
}

void TestMainWidget::stayOnTop()
{
    MainWidget *w = makeWindow();
    // Changing window flags hides a widget in Qt, so the window must be shown again and still be
    // frameless.
    w->StayOnTop(true);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->isVisible());
    w->StayOnTop(false);
    QVERIFY(!(w->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(w->isVisible());
}

void TestMainWidget::settingsEntryAppliesStayOnTop()
{
    MainWidget *w = makeWindow();
    // Runs once turning the option on and once turning it off, each through a fresh settings
    // dialog.
    for (const bool onTop : {true, false}) {
        bool seen = false;
        // Fires inside the dialog's loop, checks its default state, sets the check box and accepts
        // with OK.
        QTimer::singleShot(0, w, [&] {
            auto *dialog = w->findChild<SettingsDialog *>();
            QVERIFY(dialog && dialog->isVisible());
            QVERIFY(child<QAbstractButton>(dialog, "buttonNormal")->isChecked());
            child<QCheckBox>(dialog, "checkStayOnTop")->setChecked(onTop);
            seen = true;
            child<QAbstractButton>(dialog, "buttonOk")->click();
        });
        menuAction(w, QStringLiteral("设置"))->trigger();
        QVERIFY(seen);
        QCOMPARE(bool(w->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
        QCOMPARE(AppValue(ValueNames::kStayOnTop), QVariant(onTop));
        // The dialog is gone from the window's children once accepted.
        QVERIFY(!w->findChild<SettingsDialog *>());
    }
}

void TestMainWidget::aboutEntryShowsAboutBox()
{
    MainWidget *w = makeWindow();
    QString title;
    QTimer::singleShot(0, w, [&] {
        if (AboutDlg *about = topLevel<AboutDlg>()) {
            title = about->windowTitle();
            about->accept();
        }
    });
    menuAction(w, QStringLiteral("关于"))->trigger();
    QCOMPARE(title, QStringLiteral("关于Vantro"));
}

void TestMainWidget::helpEntryOpensHelpPage()
{
    // Server URL with a path and port 9; the expected help address keeps scheme, host and port but
    // drops the "/school/" path.
    qputenv("VANTRO_SERVER", "http://127.0.0.1:9/school/");
    MainWidget *w = makeWindow();
    UrlRecorder recorder;
    // Catches http URLs so no browser opens; removed again before checking.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    menuAction(w, QStringLiteral("帮助"))->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    qunsetenv("VANTRO_SERVER");
    QCOMPARE(recorder.opened, QList<QUrl>({QUrl(QStringLiteral("http://127.0.0.1:9/Help.aspx"))}));
}

void TestMainWidget::trayActivation_data()
{
    QTest::addColumn<int>("reason");
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger);
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick);
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick);
}

void TestMainWidget::trayActivation()
{
    // Click, double click and middle click all show a hidden window and restore a minimised one.
    QFETCH(int, reason);
    MainWidget *w = makeWindow();
    w->hide();
    w->TrayActivated(QSystemTrayIcon::ActivationReason(reason));
    QVERIFY(w->isVisible());
    w->showMinimized();
    w->TrayActivated(QSystemTrayIcon::ActivationReason(reason));
    QVERIFY(!w->isMinimized());
    QVERIFY(w->isVisible());

    // The context click opens the system menu instead.
    w->hide();
    // The context click opens the system menu and leaves the window hidden.
    w->TrayActivated(QSystemTrayIcon::Context);
    QVERIFY(w->SystemMenu()->isVisible());
    QVERIFY(!w->isVisible());
    w->SystemMenu()->hide();
}

void TestMainWidget::updateCheckShowsNotice()
{
    MainWidget *w = makeWindow();
    QString waitingText;
    QString finalText;
    QTimer::singleShot(0, w, [&] {
        WaitDialog *dialog = topLevel<WaitDialog>();
        QVERIFY(dialog);
        waitingText = dialog->Text();
        // The dialog's text is read when it finishes, which shows the notice passed to
        // NotifyNewVersion.
        connect(dialog, &QDialog::finished, w, [&, dialog] { finalText = dialog->Text(); });
        w->NotifyNewVersion(QStringLiteral("您当前使用的是最新版本。"));
    });
    menuAction(w, QStringLiteral("在线升级"))->trigger();
    QCOMPARE(waitingText, QStringLiteral("正在检查版本更新……"));
    QCOMPARE(finalText, QStringLiteral("您当前使用的是最新版本。"));
    QVERIFY(!topLevel<WaitDialog>());
}

void TestMainWidget::updateCheckClosesOnNewVersionFromAnotherThread()
{
    MainWidget *w = makeWindow();
    bool shown = false;
    QTimer::singleShot(0, w, [&] {
        shown = topLevel<WaitDialog>() != nullptr;
        // The updater's watcher thread queues the notice, as start-up's callback does.
        std::thread watcher([w] {
            QMetaObject::invokeMethod(w, "NotifyNewVersion", Qt::QueuedConnection, Q_ARG(QString, QString()));
        });
        watcher.join();
    });
    menuAction(w, QStringLiteral("在线升级"))->trigger();
    QVERIFY(shown);
    QVERIFY(!topLevel<WaitDialog>());
}

void TestMainWidget::secondUpdateCheckWhileOneRunsIsRefused()
{
    // The tray's menu can be reached while the wait dialog runs. A second
    // check inside the first would take over its timer and its dialog pointer
    // and leave the first dialog open for good.
    MainWidget *w = makeWindow();
    // Counts visible wait dialogs, each qobject_cast success adding one.
    const auto openWaitDialogs = [] {
        int open = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            open += qobject_cast<WaitDialog *>(widget) && widget->isVisible();
        return open;
    };
    int mostOpen = 0;
    QString finalText;
    QTimer::singleShot(0, w, [&] {
        WaitDialog *first = topLevel<WaitDialog>();
        QVERIFY(first);
        connect(first, &QDialog::finished, w, [&, first] { finalText = first->Text(); });
        // Queued before the second trigger, so it fires inside the second check if that opens its
        // own loop, and counts the dialogs showing then.
        QTimer::singleShot(0, w, [&] {
            mostOpen = openWaitDialogs();
            if (mostOpen > 1)
                w->NotifyNewVersion(QString()); // ends the second one
        });
        menuAction(w, QStringLiteral("在线升级"))->trigger();
        // Reached once the second trigger returns; answers the first check with its notice.
        w->NotifyNewVersion(QStringLiteral("您当前使用的是最新版本。"));
        // Should the first dialog be left behind, end it so the test goes on.
        QTimer::singleShot(5000, w, [] {
            if (WaitDialog *left = topLevel<WaitDialog>())
                left->reject();
        });
    });
    menuAction(w, QStringLiteral("在线升级"))->trigger();
    QCOMPARE(mostOpen, 1);
    QCOMPARE(finalText, QStringLiteral("您当前使用的是最新版本。"));
}

void TestMainWidget::updateCheckGivesUpAfterTenSeconds()
{
    // Without the updater library nothing answers: the ten-second limit ends
    // the check with its notice (this test takes twelve seconds).
    MainWidget *w = makeWindow();
    QString finalText;
    QTimer::singleShot(0, w, [&] {
        if (WaitDialog *dialog = topLevel<WaitDialog>())
            connect(dialog, &QDialog::finished, w, [&, dialog] { finalText = dialog->Text(); });
    });
    // Nothing calls NotifyNewVersion, so only the check's own limit can end the dialog.
    menuAction(w, QStringLiteral("在线升级"))->trigger();
    QCOMPARE(finalText, QStringLiteral("暂无新版本，请稍后重试。"));
}

void TestMainWidget::notifyOutsideACheckDoesNothing()
{
    MainWidget *w = makeWindow();
    // With no check running, both the empty and the non-empty notice are ignored and open no
    // dialog.
    w->NotifyNewVersion(QString());
    w->NotifyNewVersion(QStringLiteral("您当前使用的是最新版本。"));
    QCoreApplication::processEvents();
    QVERIFY(!topLevel<WaitDialog>());
}

// A custom main, so the restart branch can run before any application object exists and the style
// sheet is loaded first.
int main(int argc, char *argv[])
{
    // Started again by the log-out test: leave the mark and end.
    const QByteArray mark = qgetenv(kRestartMarkVariable);
    // With the mark variable set, writes the file and returns 0, or 1 if it cannot be opened.
    if (!mark.isEmpty()) {
        QFile file(QString::fromUtf8(mark));
        return file.open(QIODevice::WriteOnly) ? 0 : 1;
    }
    QApplication app(argc, argv);
    // Fixed 96 DPI, so the pixel sizes checked in the tests do not depend on the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // The window's layout depends on its style rules (the 1-pixel border).
    if (!LoadStyleSheet(app))
        return 1;
    // Runs every test function in declaration order on the one application object.
    TestMainWidget test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwidget.moc"
