#pragma once

#include "downloadview/DownloadProgressItem.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>

class DownloadAllPage;
class DownloadTableView;
class QWidget;

// The download table's cells as the student sees them: read through the
// table's model with the roles its delegates paint from, and clicked where
// the delegates draw their check boxes and buttons. Each reads the row of
// its video anew, so a cell follows its video when rows move.
namespace TableCells {

DownloadTableView *Table(QWidget *page);
int RowCount(QWidget *page);
QModelIndex Cell(QWidget *page, int row, int column);
QString Text(QWidget *page, int row, int column);
QString HeaderText(QWidget *page, int column);
// Clicks a part (a check box, an operation button) of a cell; false when the cell does not show it.
bool ClickPart(QWidget *page, int row, int column, const QString &part);

class ProgressCell
{
public:
    ProgressCell(DownloadAllPage *page, const QString &videoId);
    DownloadProgressItem::Look CurrentLook() const;
    int Value() const;
    QString SpeedLabelText() const;
    bool IsSpeedShown() const;
    // "已看完" beside the bar of a lesson really watched to its end.
    bool IsWatchedShown() const;

private:
    QModelIndex index() const;
    DownloadAllPage *m_page;
    QString m_videoId;
};

class OperationCell
{
public:
    OperationCell(DownloadAllPage *page, const QString &videoId);
    // The text of "buttonFirst" or "buttonSecond", the icon of "buttonIcon"; empty when not shown.
    QString Text(const QString &button) const;
    bool IsShown(const QString &button) const { return !Text(button).isEmpty(); }
    // "pause" and "videoId" of the row the cell belongs to.
    QVariant property(const char *name) const;
    bool Click(const QString &button) const;

private:
    int row() const;
    DownloadAllPage *m_page;
    QString m_videoId;
};

// The check box of a download-list row.
bool IsChecked(QWidget *page, int row);
bool HasCheckBox(QWidget *page, int row);
bool ClickCheckBox(QWidget *page, int row);

} // namespace TableCells
