#include "downloadview/DownloadTableWidget.h"

DownloadTableWidget::DownloadTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

void DownloadTableWidget::SetBuilding(bool building)
{
    m_building = building;
    if (!building)
        viewport()->update();
}

void DownloadTableWidget::doItemsLayout()
{
    if (!m_building) {
        QTableWidget::doItemsLayout();
        return;
    }
    updateGeometries();
}

void DownloadTableWidget::updateEditorGeometries()
{
    // The part of the viewport inside every ancestor's rectangle (what the
    // page's scroll area shows). visibleRegion() would also subtract every
    // child widget, thousands of them.
    QRect visible = viewport()->rect();
    for (QWidget *widget = viewport(); widget && !widget->isWindow(); widget = widget->parentWidget()) {
        QWidget *parent = widget->parentWidget();
        if (!parent)
            break;
        visible &= QRect(viewport()->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    if (visible.isEmpty() || rowCount() == 0)
        return;
    int first = rowAt(visible.top());
    int last = rowAt(visible.bottom());
    if (first < 0)
        first = 0;
    if (last < 0)
        last = rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            const QModelIndex index = model()->index(row, column);
            if (QWidget *widget = indexWidget(index)) {
                const QRect rect = visualRect(index);
                if (widget->geometry() != rect)
                    widget->setGeometry(rect);
            }
        }
    }
}
