#pragma once

#include <QList>
#include <QPoint>
#include <QScopedPointer>
#include <QSystemTrayIcon>
#include <QWidget>

class QAbstractButton;
class QAction;
class QMenu;
class QUdpSocket;
class WaitDialog;
class WindowResizeBands;

namespace Ui {
class MainWidgetClass;
}

// The program's one top-level window: a frameless window with its own caption
// bar, three page-switch buttons over a stack of the top-level pages
// ("lessons", "player", "user"), the tray icon and system menu, the hand-over
// of files from a second start, and the manual version check.
class MainWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MainWidget(QWidget *parent = nullptr);
    ~MainWidget() override;

    // True while the window is not maximised and the cursor lies on one of its
    // resize bands (the 3 pixels inside each edge). Children that take the
    // mouse over the edge (such as the player) ask this before acting.
    Q_INVOKABLE bool IsOnResizeBorder() const;
    bool IsOnResizeBorderAt(const QPoint &globalPos) const;

    // The height of the strip at the top by which the window is dragged.
    static constexpr int kCaptionStripHeight = 45;

    Q_INVOKABLE void SwitchPage(const QString &pageName);
    Q_INVOKABLE void StayOnTop(bool val);

    QMenu *SystemMenu() const { return m_systemMenu.data(); }
    QSystemTrayIcon *TrayIcon() const { return m_trayIcon; }

public slots:
    void ButtonClose();
    void ButtonMax();
    void ButtonMin();
    void ButtonDrop();
    void ButtonSwitch();
    void SysMenuTriggered(QAction *action);
    void TrayActivated(QSystemTrayIcon::ActivationReason reason);
    void ReadPendingDatagrams();
    void NotifyNewVersion(QString info);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct PageEntry {
        QAbstractButton *button;
        QWidget *container; // the page of switchWidget
        QWidget *page;      // the page object inside it
    };

    void createPages();
    void buildSystemMenu();
    void bindHandOverSocket();
    void chooseFirstPage();
    void switchTo(QAbstractButton *button);
    QWidget *currentPage() const;
    bool inCaptionStrip(const QPoint &globalPos) const;
    void handOver(const QByteArray &datagram);
    void bringForward();
    // Tells the student on the player page that the file cannot be played.
    void showUnreadableFile(const QString &name);
    void applyMaximisedArea();
    void openHelpPage();
    void checkForUpdate();
    void endSession(bool relogin);

    QScopedPointer<Ui::MainWidgetClass> m_ui;
    QScopedPointer<QMenu> m_systemMenu;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QUdpSocket *m_socket = nullptr;
    WindowResizeBands *m_resizeBands = nullptr;
    QList<PageEntry> m_pages;
    QPoint m_dragOffset;
    bool m_dragging = false;
    QRect m_normalGeometry;
    int m_updateTimer = -1;
    WaitDialog *m_updateDialog = nullptr;
};
