#pragma once

#include <QString>
#include <QWidget>

class LoadFailureWatch;
class QWebView;

// One of the school's pages in an embedded view: builds the page's signed
// home address from the student's login, shows the embedded offline page when
// an http load fails, and lets the school's documents reach the script object.
class ServerWebPage : public QWidget
{
    Q_OBJECT
public:
    // Registers the page under `registeredName`; `pagePath` is the page's
    // action in the server's "html" area.
    ServerWebPage(const QString &registeredName, const QString &pagePath, const QString &viewName,
                  QWidget *parent = nullptr);
    ~ServerWebPage() override;

    QWebView *View() const { return m_view; }

    // A fresh signed address of the page (new timestamp every call).
    QString HomeUrl() const;
    void LoadHome();

    // Where a failed load of `homeUrl` goes: the embedded page with a retry
    // link to that address.
    static QString OfflineUrl(const QString &homeUrl);

    Q_INVOKABLE virtual void SwitchActive();
    Q_INVOKABLE virtual void SwitchUnActive();

public slots:
    virtual void LoadFinished(bool ok);
    virtual void JavaScriptWindowObjectCleared();

protected:
    // The loaded address when it is an http(s) one (empty otherwise).
    virtual void RememberLoaded(const QString &url);

private:
    QString m_pagePath;
    QWebView *m_view;
    LoadFailureWatch *m_watch = nullptr;
};
