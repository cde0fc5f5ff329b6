#pragma once

#include "web/ServerWebPage.h"

// The school's catalogue ("lessons"): loaded once when made, reloaded when a
// page asks for "page:/lessons::reload_page".
class LessonsPage : public ServerWebPage
{
    Q_OBJECT
public:
    explicit LessonsPage(QWidget *parent = nullptr);

    // The last address that loaded over http, empty before the first.
    QString LastUrl() const { return m_lastUrl; }

    Q_INVOKABLE void SwitchActive() override;
    Q_INVOKABLE void ParseParam(const QString &pageParam);

public slots:
    void LoadFinished(bool ok) override;
    void JavaScriptWindowObjectCleared() override;

protected:
    void RememberLoaded(const QString &url) override;

private:
    QString m_lastUrl;
};
