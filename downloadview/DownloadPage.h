#pragma once

#include <QMap>
#include <QScopedPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;

namespace Ui {
class DownloadPage;
}

// The user centre's page of local lessons: the lesson directory on the left,
// and on the right three tabs (all local lessons, downloaded, download list)
// over the one download table, with links to the catalogue, the video folder
// and the download settings.
class DownloadPage : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadPage(QWidget *parent = nullptr);
    ~DownloadPage() override;

    Q_INVOKABLE void SwitchActive();
    Q_INVOKABLE void SwitchUnActive();
    Q_INVOKABLE void SwitchPage(const QString &pageName);
    Q_INVOKABLE void ShowHideLessonsDir(bool show, bool finished);
    Q_INVOKABLE void RefreshTabNum();
    // The tab numbers are being counted on a worker (a large store); they
    // show once counted.
    bool IsCountingTabs() const { return m_countingTabs; }

public slots:
    void ButtonSwitch();
    void AllLessonsClicked();
    void OpenFolderClicked();
    void DownloadSettingsClicked();

private:
    void switchTo(QAbstractButton *button);
    void countTabsHere();
    void tabsCounted(const QString &databaseFile, int total, int finished, bool read);
    void showTabNumbers(int total, int finished, int unfinished);

    QScopedPointer<Ui::DownloadPage> m_ui;
    QMap<QAbstractButton *, QWidget *> m_pages;
    bool m_countingTabs = false;
    // Asked again while a count was under way: counted once more after it.
    bool m_countTabsAgain = false;
    // The last count, whose total tells how large the student's store is.
    QString m_countedUser;
    QString m_countedFile;
    int m_countedTotal = -1;
};
