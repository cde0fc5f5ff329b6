#pragma once

#include <QMap>
#include <QScopedPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

class DownloadQueue;
class QCheckBox;
class QPushButton;

namespace Ui {
class DownloadAllPage;
}

// The table of local lesson videos behind the download page's three tabs: a
// class's videos under class header rows, ten a page, with filters and sort
// orders (all and downloaded tabs), or every unfinished video with live
// progress, speed and batch actions (download list). `rowRecords` is the one
// source of truth for what each row shows: widgets are built from it and
// live updates are merged into it, also for rows not built yet. The download
// list's rows get their texts two a tick and their cell widgets when they
// are (near) in sight.
class DownloadAllPage : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadAllPage(QWidget *parent = nullptr);
    ~DownloadAllPage() override;

    QString CurrentTab() const { return m_currentTab; }
    QString ClassId() const { return m_classId; }
    int Page() const { return m_page; }
    const QMap<QString, int> &RowOfVideo() const { return m_rowOfVideo; }
    const QMap<int, QVariantMap> &RowRecords() const { return m_rowRecords; }
    bool IsBuilding() const { return m_buildTimer != -1; }
    int NextBuildRow() const { return m_nextBuildRow; }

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
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isDownloadList() const;
    void stopBuilding();
    void clearRows();
    void fitTableHeight();
    void applyColumnWidths();
    void refreshClassPage(int page);
    void appendClassHeaderRow(const QVariantMap &record);
    void appendVideoRow(const QVariantMap &record, bool lastOfClass);
    void buildDownloadList();
    void buildListRow(int row);
    void fillRowsInSight();
    void buildListRowWidgets(int row);
    void dropListRowWidgets(int row);
    QWidget *progressCell(const QVariantMap &record, bool downloadList) const;
    QWidget *operationCell(const QVariantMap &record);
    void showRecord(int row);
    bool isBuilt(int row) const;
    void showDirtyRows();
    void refreshNewMarks();
    QStringList checkedVideos(bool descending) const;
    void setAllChecked(bool checked);
    void invokeDownloadPage(const char *method, bool withArguments = false, bool show = false,
                            bool finished = false);
    QList<QPushButton *> sortButtons() const;

    QScopedPointer<Ui::DownloadAllPage> m_ui;
    DownloadQueue *m_queue;

    QString m_currentTab;
    QMap<QString, int> m_rowOfVideo;
    QMap<int, QVariantMap> m_rowRecords;
    QString m_classId;
    int m_page = 1;
    int m_buildTimer = -1;
    int m_nextBuildRow = 0;
    // Built rows whose record changed since they were last shown.
    QSet<QString> m_dirtyVideos;
    int m_refreshTimer = -1;
    // The download list's rows that may hold cell widgets (none when last < first).
    int m_cellsFirst = 0;
    int m_cellsLast = -1;
};
