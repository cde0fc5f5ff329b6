#pragma once

#include <QTableWidget>

// The download table. It is as high as all its rows and scrolls inside the
// page's scroll area, so the view itself would place the cell widgets of
// every row after each change, thousands of rows a time while the download
// list builds. It places only those of the rows in sight and tells its page
// when other rows come into sight, so that a long list gets cell widgets
// only where the student looks: every shown widget makes the toolkit look
// for the widget under the mouse among all of the table's cells. While rows
// are being built it also leaves out the repaint of the whole table that
// follows each new cell widget: the new cells paint themselves.
class DownloadTableWidget : public QTableWidget
{
    Q_OBJECT
public:
    explicit DownloadTableWidget(QWidget *parent = nullptr);

    void SetBuilding(bool building);
    void doItemsLayout() override;

    // Sets a cell widget already placed at its cell, so that it never shows
    // at the table's corner first. A widget of fixed size sits in the middle
    // of its cell.
    void PlaceCellWidget(int row, int column, QWidget *widget);
    // The first and last rows the page's scroll area shows; false when none.
    bool RowsInSight(int &first, int &last) const;

signals:
    // Scrolling or a new layout may have brought other rows into sight.
    void sightChanged();

public slots:
    void updateEditorGeometries() override;

private:
    QRect cellRect(int row, int column, const QWidget *widget) const;

    bool m_building = false;
};
