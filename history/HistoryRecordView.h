#pragma once

#include <QImage>
#include <QWidget>

// The picture area of a history tile: one image stretched over the widget.
class HistoryRecordView : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryRecordView(QWidget *parent = nullptr);

    // Loads the picture file. A file that is not a loadable image is deleted,
    // so that the next scan downloads it again. An empty path does nothing.
    void SetImage(const QString &path);

    // An image already scaled to the widget (shown again from memory).
    void SetImage(const QImage &image);
    // Back to the empty area, until the next picture.
    void Clear();

    bool HasImage() const { return !m_image.isNull(); }
    QImage Image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
