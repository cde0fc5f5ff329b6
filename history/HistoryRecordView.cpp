/*
 * Paints a record's picture stretched over the whole widget, or a grey fill while there is none.
 * The path overload decodes the cached file straight at the widget's size and deletes a file that
 * is too large or does not decode. The image overload rescales only when the sizes differ.
 */
#include "history/HistoryRecordView.h"

#include "history/HistoryPictureCache.h"

#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QPainter>

HistoryRecordView::HistoryRecordView(QWidget *parent)
    : QWidget(parent)
{
}

void HistoryRecordView::SetImage(const QString &path)
{
    if (path.isEmpty())
        return;
    // Decoded straight to the size shown (stretched, smooth): a picture
    // far larger than the tile is never held whole.
    QImageReader reader(path);
    const QSize source = reader.size();
    const bool usable = source.isValid() && source.width() <= HistoryPictureCache::kMaxSide
        && source.height() <= HistoryPictureCache::kMaxSide;
    // While the widget has no size yet, the picture is decoded at full size and then kept as
    // decoded.
    if (usable && !size().isEmpty())
        reader.setScaledSize(size());
    const QImage image = usable ? reader.read() : QImage();
    if (image.isNull()) {
        qDebug() << "HistoryRecordView: not a picture, removed:" << path << reader.errorString();
        // With the bad file gone, CachedPicturePath finds nothing, so HistoryPage downloads the
        // picture again.
        if (!QFile::remove(path))
            qDebug() << "HistoryRecordView: cannot remove" << path;
        return;
    }
    m_image = image.size() == size() || size().isEmpty()
        ? image
        : image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

void HistoryRecordView::SetImage(const QImage &image)
{
    m_image = image.size() == size() || image.isNull() || size().isEmpty()
        ? image
        : image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

void HistoryRecordView::Clear()
{
    // Nothing shown means nothing to repaint.
    if (m_image.isNull())
        return;
    m_image = QImage();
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
