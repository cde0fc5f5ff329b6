#include "history/HistoryRecordView.h"

#include <QDebug>
#include <QFile>
#include <QPainter>

HistoryRecordView::HistoryRecordView(QWidget *parent)
    : QWidget(parent)
{
}

void HistoryRecordView::SetImage(const QString &path)
{
    if (path.isEmpty())
        return;
    QImage image;
    if (!image.load(path)) {
        qDebug() << "HistoryRecordView: not a picture, removed:" << path;
        if (!QFile::remove(path))
            qDebug() << "HistoryRecordView: cannot remove" << path;
        return;
    }
    m_image = image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

void HistoryRecordView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (m_image.isNull())
        painter.fillRect(rect(), QColor(0xdd, 0xdd, 0xdd)); // until the picture arrives
    else
        painter.drawImage(rect(), m_image);
    painter.end();
    QWidget::paintEvent(event);
}
