#pragma once

#include <QWidget>

// Stands in for a top-level page whose real class is not built yet: it
// registers under its name and answers the calls the main window and the
// router make, so navigation works end to end before the page exists.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(const QString &name, QWidget *parent = nullptr);

    QString PageName() const { return m_name; }

    Q_INVOKABLE void SwitchActive();
    Q_INVOKABLE void SwitchUnActive();
    Q_INVOKABLE void SwitchPage(const QString &pageName);
    Q_INVOKABLE void ParseParam(const QString &pageParam);
    // What the main window asks of the player page.
    Q_INVOKABLE void PlayFile(const QString &path);
    Q_INVOKABLE void Pause();

private:
    QString m_name;
};
