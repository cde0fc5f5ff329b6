#pragma once

#include <QTableWidget>

// The download table. It is as high as all its rows and scrolls inside the
// page's scroll area, so the view itself would place the cell widgets of
// every row after each change, thousands of rows a time while the download
// list builds. It places only those of the rows on screen; the others are
// placed when they scroll into sight. While rows are being built it also
// leaves out the repaint of the whole table that follows each new cell
// widget: the new cells paint themselves.
class DownloadTableWidget : public QTableWidget
{
    Q_OBJECT
public:
    explicit DownloadTableWidget(QWidget *parent = nullptr);

    void SetBuilding(bool building);
    void doItemsLayout() override;

public slots:
    void updateEditorGeometries() override;

private:
    bool m_building = false;
};
