#pragma once

#include <QStringList>
#include <QWidget>

// Stands in the page registry for the pages the download views call by name
// (the player, the main window's page switch), keeping what they were asked.
class RecordingPage : public QWidget
{
    Q_OBJECT
public:
    QStringList calls;

    Q_INVOKABLE void PlayVideo(const QString &videoId) { calls << QStringLiteral("PlayVideo ") + videoId; }
    Q_INVOKABLE void SwitchPage(const QString &name) { calls << QStringLiteral("SwitchPage ") + name; }
    Q_INVOKABLE void SwitchActive() {}
    Q_INVOKABLE void SwitchUnActive() {}
};
