/*
 * Reads and clicks the cells of the view named "tableDownloadAll" on a page. Cells are read
 * through the view's model, using the roles the download delegates paint from. Parts are clicked
 * at the rectangles the view reports for them. ProgressCell and OperationCell keep only the page
 * and a video id, and look up the row from RowOfVideo() on every call, so each stays on its video
 * when rows move. A video that is not on the page gives row -1.
 */
#include "TableCells.h"

#include "downloadview/DownloadAllPage.h"
#include "downloadview/DownloadTableModel.h"
#include "downloadview/DownloadTableView.h"
#include "downloadview/LessonsTableOperationItem.h"
#include "tests/support/TestWidgets.h"

#include <QtTest>

namespace TableCells {

DownloadTableView *Table(QWidget *page)
{
    return child<DownloadTableView>(page, QStringLiteral("tableDownloadAll"));
}

int RowCount(QWidget *page)
{
    return Table(page)->model()->rowCount();
}

QModelIndex Cell(QWidget *page, int row, int column)
{
    return Table(page)->model()->index(row, column);
}

QString Text(QWidget *page, int row, int column)
{
    return Cell(page, row, column).data(Qt::DisplayRole).toString();
}

QString HeaderText(QWidget *page, int column)
{
    return Table(page)->model()->headerData(column, Qt::Horizontal).toString();
}

// The mouse click goes to the viewport at the centre of the part's rectangle. An empty rectangle
// means the cell does not draw that part, so nothing is clicked and false is returned.
bool ClickPart(QWidget *page, int row, int column, const QString &part)
{
    DownloadTableView *table = Table(page);
    const QRect rect = table->PartRect(Cell(page, row, column), part);
    if (rect.isEmpty())
        return false;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
}

ProgressCell::ProgressCell(DownloadAllPage *page, const QString &videoId)
    : m_page(page)
    , m_videoId(videoId)
{
}

// The row is looked up again on every read, with -1 when the page does not list the video.
QModelIndex ProgressCell::index() const
{
    return Cell(m_page, m_page->RowOfVideo().value(m_videoId, -1), DownloadTableModel::ProgressColumn);
}

DownloadProgressItem::Look ProgressCell::CurrentLook() const
{
    // The look is stored in the model as an int and cast back to the enum.
    return DownloadProgressItem::Look(index().data(DownloadTableModel::ProgressLookRole).toInt());
}

int ProgressCell::Value() const
{
    return index().data(DownloadTableModel::ProgressValueRole).toInt();
}

QString ProgressCell::SpeedLabelText() const
{
    return index().data(DownloadTableModel::SpeedTextRole).toString();
}

bool ProgressCell::IsSpeedShown() const
{
    return index().data(DownloadTableModel::SpeedShownRole).toBool();
}

bool ProgressCell::IsWatchedShown() const
{
    return index().data(DownloadTableModel::WatchedRole).toBool();
}

OperationCell::OperationCell(DownloadAllPage *page, const QString &videoId)
    : m_page(page)
    , m_videoId(videoId)
{
}

int OperationCell::row() const
{
    return m_page->RowOfVideo().value(m_videoId, -1);
}

QString OperationCell::Text(const QString &button) const
{
    // PartText returns the label for "buttonFirst" or "buttonSecond" and the icon for
    // "buttonIcon", all from the operation column's index.
    return LessonsTableOperationItem::PartText(Cell(m_page, row(), DownloadTableModel::OperationColumn), button);
}

// The row's whole record comes from RecordRole on the operation column. "videoId" is read from the
// record's "id" key, and any other name is read from the key of the same name.
QVariant OperationCell::property(const char *name) const
{
    const QVariantMap record =
        Cell(m_page, row(), DownloadTableModel::OperationColumn).data(DownloadTableModel::RecordRole).toMap();
    if (qstrcmp(name, "videoId") == 0)
        return record.value(QStringLiteral("id"));
    return record.value(QLatin1String(name));
}

bool OperationCell::Click(const QString &button) const
{
    return ClickPart(m_page, row(), DownloadTableModel::OperationColumn, button);
}

bool IsChecked(QWidget *page, int row)
{
    return Cell(page, row, DownloadTableModel::NumberColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// The result is true whenever the number column gives any check-state value at all. A row without
// a check box gives an invalid value, whether the box is checked or not.
bool HasCheckBox(QWidget *page, int row)
{
    return Cell(page, row, DownloadTableModel::NumberColumn).data(Qt::CheckStateRole).isValid();
}

bool ClickCheckBox(QWidget *page, int row)
{
    return ClickPart(page, row, DownloadTableModel::NumberColumn, QStringLiteral("checkBox"));
}

} // namespace TableCells
