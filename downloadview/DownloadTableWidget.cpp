/*
 * A QTableWidget of cell widgets that avoids whole-table layouts while rows are added in bulk:
 * while building, doItemsLayout only updates geometries, and cell widgets are placed from header
 * positions. updateEditorGeometries moves only the widgets of rows the page's scroll area shows,
 * then emits sightChanged. SetBuilding(false) repaints once.
 */
#include "downloadview/DownloadTableWidget.h"

DownloadTableWidget::DownloadTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

void DownloadTableWidget::SetBuilding(bool building)
{
    m_building = building;
    // Once building ends the viewport is repainted in one go.
    if (!building)
        viewport()->update();
}

void DownloadTableWidget::doItemsLayout()
{
    if (!m_building) {
        QTableWidget::doItemsLayout();
        return;
    }
    // While building, only the scroll bars and headers are brought up to date; the full item
    // layout waits until building ends.
    updateGeometries();
}

// Read from the headers: visualRect() would first run the table's whole
// pending layout, once for every new cell.
QRect DownloadTableWidget::cellRect(int row, int column, const QWidget *widget) const
{
    const QRect cell(columnViewportPosition(column), rowViewportPosition(row), columnWidth(column), rowHeight(row));
    const QSizePolicy policy = widget->sizePolicy();
    // A widget that may stretch fills its cell; a fixed-size one keeps its size hint, shrunk to
    // the cell if larger, centred in the cell.
    if (policy.horizontalPolicy() != QSizePolicy::Fixed || policy.verticalPolicy() != QSizePolicy::Fixed)
        return cell;
    QRect centred(QPoint(0, 0), widget->sizeHint().boundedTo(cell.size()));
    centred.moveCenter(cell.center());
    return centred;
}

void DownloadTableWidget::PlaceCellWidget(int row, int column, QWidget *widget)
{
    // The geometry comes from cellRect, read from the headers, so placing many widgets runs no
    // pending layout.
    widget->setGeometry(cellRect(row, column, widget));
    setCellWidget(row, column, widget);
}

bool DownloadTableWidget::RowsInSight(int &first, int &last) const
{
    // The part of the viewport inside every ancestor's rectangle (what the
    // page's scroll area shows). visibleRegion() would also subtract every
    // child widget, thousands of them.
    QRect visible = viewport()->rect();
    for (const QWidget *widget = viewport(); widget && !widget->isWindow(); widget = widget->parentWidget()) {
        const QWidget *parent = widget->parentWidget();
        if (!parent)
            break;
        // Each ancestor's rectangle is mapped into viewport coordinates and intersected, leaving
        // the part the enclosing scroll area shows.
        visible &= QRect(viewport()->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    if (visible.isEmpty() || rowCount() == 0)
        return false;
    first = rowAt(visible.top());
    last = rowAt(visible.bottom());
    // rowAt gives -1 at a height with no row; the range then widens to the table's first or last
    // row.
    if (first < 0)
        first = 0;
    if (last < 0)
        last = rowCount() - 1;
    return true;
}

void DownloadTableWidget::updateEditorGeometries()
{
    int first = 0;
    int last = 0;
    if (!RowsInSight(first, last))
        return;
    // Only rows in sight are touched, since the table may hold thousands of cell widgets, and a
    // widget is moved only when its rect differs.
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            if (QWidget *widget = cellWidget(row, column)) {
                const QRect rect = cellRect(row, column, widget);
                if (widget->geometry() != rect)
                    widget->setGeometry(rect);
            }
        }
    }
    emit sightChanged();
}
