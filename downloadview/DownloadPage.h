#pragma once

#include <QMap>
#include <QScopedPointer>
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

public slots:
    void ButtonSwitch();
    void AllLessonsClicked();
    void OpenFolderClicked();
    void DownloadSettingsClicked();

private:
    void switchTo(QAbstractButton *button);

    QScopedPointer<Ui::DownloadPage> m_ui;
    QMap<QAbstractButton *, QWidget *> m_pages;
};
