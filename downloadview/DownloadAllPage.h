#pragma once

#include "downloadview/DownloadRows.h"

#include <QHash>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

class DownloadCheckItem;
class DownloadListBuilder;
class DownloadQueue;
class DownloadTableModel;
class LessonsTableNumberItem;
class QPushButton;

namespace Ui {
class DownloadAllPage;
}

// The table of local lesson videos behind the download page's three tabs: a
// class's videos under class header rows, ten a page, with filters and sort
// orders (all and downloaded tabs), or every unfinished video with live
// progress, speed and batch actions (download list). The rows and their
// records (`rowRecords`, DownloadRows) are the one truth: the table is a view
// of them through DownloadTableModel and its delegates, and live updates are
// merged into them, also for rows not built yet.
class DownloadAllPage : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadAllPage(QWidget *parent = nullptr);
    ~DownloadAllPage() override;

    QString CurrentTab() const { return m_currentTab; }
    QString ClassId() const { return m_classId; }
    int Page() const { return m_page; }
    const QHash<QString, int> &RowOfVideo() const;
    const DownloadRows &RowRecords() const;
    bool IsBuilding() const;
    int NextBuildRow() const;
    // A class page is being read on a worker (a large store); the page shown
    // so far stays until it is there.
    bool IsReadingClassPage() const { return m_readingClassPage; }

    Q_INVOKABLE void SwitchActive(const QString &objectName);
    Q_INVOKABLE void SwitchUnActive();

public slots:
    void LessonsClassChanged(const QString &idClass);
    void ResetItem();
    void DeleteItem(const QString &videoId);
    void UpdateItem(const QString &videoId, const QVariant &mapProperty);
    void PageChanged(int currentPage);
    void FilterClicked(const QVariant &ctx);
    void SortClicked();
    void WatchedFilterClicked();
    void DownloadRefresh();
    void CtrlClicked(QObject *obj);
    void SelectAllClicked();
    void StartClicked();
    void PauseClicked();
    void DeleteClicked();
    void SelectClicked();
    void ClearChecked();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isDownloadList() const;
    void clearRows();
    void fitTable();
    void applyColumnWidths();
    void refreshClassPage(int page);
    void classPageLoaded(int ticket, int count, int page, const QVariantList &records);
    void showClassPage(int count, int page, const QVariantList &records);
    void removeRows(const QStringList &videoIds);
    void refreshNewMarks();
    void invokeDownloadPage(const char *method, bool withArguments = false, bool show = false,
                            bool finished = false);
    QList<QPushButton *> sortButtons() const;

    QScopedPointer<Ui::DownloadAllPage> m_ui;
    DownloadQueue *m_queue;
    DownloadTableModel *m_model;
    DownloadListBuilder *m_builder;
    LessonsTableNumberItem *m_numberItem;
    DownloadCheckItem *m_checkItem;

    QString m_currentTab;
    QString m_classId;
    int m_page = 1;
    bool m_readingClassPage = false;
    int m_classPageTicket = 0;
    // While the queue deletes the checked videos: the rows to take out
    // together once it is done.
    bool m_collectingRemovals = false;
    QStringList m_pendingRemovals;
};
