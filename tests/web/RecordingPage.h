#pragma once

#include <QStringList>
#include <QWidget>

// Stands in for a page of another folder (player, download list, history) or
// the main window: registers under its name and records every call made to
// it by name, as "SwitchActive" or "PlayVideo 10001".
class RecordingPage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordingPage(const QString &registeredName = QString(), QWidget *parent = nullptr);

    QStringList calls;
    int count(const QString &call) const { return calls.count(call); }

    Q_INVOKABLE void SwitchActive() { calls << QStringLiteral("SwitchActive"); }
    Q_INVOKABLE void SwitchUnActive() { calls << QStringLiteral("SwitchUnActive"); }
    Q_INVOKABLE void SwitchPage(const QString &name) { calls << QStringLiteral("SwitchPage ") + name; }
    Q_INVOKABLE void ParseParam(const QString &param) { calls << QStringLiteral("ParseParam ") + param; }
    Q_INVOKABLE void PlayVideo(const QString &videoId) { calls << QStringLiteral("PlayVideo ") + videoId; }
    Q_INVOKABLE void NotifyNews(int num) { calls << QStringLiteral("NotifyNews ") + QString::number(num); }
};
