#pragma once

#include <QMap>
#include <QScopedPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace Ui {
class UserPage;
}

// What a tab of the user centre switches: its page, the arrow under its
// button and the button's two icons.
struct TabEntry
{
    QWidget *page = nullptr;
    QLabel *arrowLabel = nullptr;
    QString grayIcon;
    QString greenIcon;
};

// The user centre ("user"): five tabs over a stack of pages (personal
// information, downloads, notices, watch history, notes). The download and
// history tabs are made by their own folders through TopPageFactory; the
// other three are the school's web pages. It opens on the download tab.
class UserPage : public QWidget
{
    Q_OBJECT
public:
    explicit UserPage(QWidget *parent = nullptr);
    ~UserPage() override;

    Q_INVOKABLE void SwitchActive();
    Q_INVOKABLE void SwitchUnActive();
    // "personal", "download", "message", "history" or "notes".
    Q_INVOKABLE void SwitchPage(const QString &pageName);
    // The unread notices: a badge on the notices tab while there are any
    // (and the student wants to be told).
    Q_INVOKABLE void NotifyNews(int num);

public slots:
    void ButtonSwitch();

private:
    void SwitchTab(QAbstractButton *button);
    QWidget *AddMadePage(const QString &name, const QString &objectName, int index);

    QScopedPointer<Ui::UserPage> m_ui;
    QMap<QAbstractButton *, TabEntry> m_tabs;
};
