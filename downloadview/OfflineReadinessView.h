#pragma once

#include "download/OfflineReadiness.h"
#include "download/QuotaTidier.h"

#include <QScopedPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QStackedWidget;

namespace Ui {
class OfflineReadinessView;
}

// The download page's "离线可用" tab: runs the offline readiness check in the
// background with a progress bar, then says in one sentence what will play
// without a network and lists what will not, each with its remedy. Its line
// in the page's tab bar follows the check (and says when downloads wait for
// disk space). Below them, the watched lessons removed lately to keep the
// video folder within its quota.
class OfflineReadinessView : public QWidget
{
    Q_OBJECT

public:
    explicit OfflineReadinessView(QWidget *parent = nullptr);
    ~OfflineReadinessView() override;

    // Puts the view into `pages` and its tab button and header line into
    // `tabBar` right after `after`; the page maps the button like its others.
    static OfflineReadinessView *AddTab(QBoxLayout *tabBar, QWidget *after, QStackedWidget *pages);

    QAbstractButton *TabButton() const { return m_tabButton; }
    OfflineReadiness *Readiness() const { return m_readiness; }
    QString HeaderLine() const;

    // The page shows this tab: a check starts unless one runs.
    Q_INVOKABLE void SwitchActive(const QString &tabName);
    Q_INVOKABLE void SwitchUnActive();

signals:
    void headerLineChanged(const QString &line);

private:
    void showProgress(int checked, int total, double current);
    void showResult();
    void addFinding(const OfflineReadiness::Finding &finding);
    void addRemoval(const QuotaTidier::Removal &removal);
    void updateHeader();
    void refreshTabCounts();

    QScopedPointer<Ui::OfflineReadinessView> m_ui;
    OfflineReadiness *m_readiness;
    QAbstractButton *m_tabButton = nullptr;
    QString m_state;
    bool m_diskShort = false;
};
