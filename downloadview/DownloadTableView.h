#pragma once

#include <QPersistentModelIndex>
#include <QTableView>

// The download table. It is as high as all its rows and scrolls inside the
// page's scroll area; it paints only what is in sight, from the model. It
// follows the mouse for the delegates: over a clickable part (a check box,
// an operation) the cursor is a pointing hand, and the part's cell is
// painted again when the mouse comes or goes.
class DownloadTableView : public QTableView
{
    Q_OBJECT
public:
    explicit DownloadTableView(QWidget *parent = nullptr);

    // The part of `index` under the mouse, empty when the mouse is elsewhere.
    QString HoveredPart(const QModelIndex &index) const;
    // Where a part of a cell lies, in the viewport; empty when the cell has no such part.
    QRect PartRect(const QModelIndex &index, const QString &part) const;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void hover(const QPoint &pos);

    QPersistentModelIndex m_hoverIndex;
    QString m_hoverPart;
};
