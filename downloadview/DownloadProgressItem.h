#pragma once

#include <QString>
#include <QWidget>

// Progress cell of a video row: a thin bar (green when the video is on the
// disk, orange while it downloads, grey while paused) and, while downloading,
// the current speed after the speed mark. It paints itself: a download list
// holds thousands of these, and one widget a cell costs a fraction of a bar,
// a box and two labels to create, show and update.
class DownloadProgressItem : public QWidget
{
    Q_OBJECT
public:
    enum Look { Finished, Running, Paused };

    DownloadProgressItem(Look look, int value, QWidget *parent = nullptr);

    void SetLook(Look look);
    Look CurrentLook() const { return m_look; }
    void SetValue(int value);
    int Value() const { return m_value; }
    // `text` as SpeedText gives it; shown after the speed mark.
    void SetSpeedText(const QString &text);
    QString SpeedLabelText() const { return m_speedText; }
    bool IsSpeedShown() const { return m_look == Running; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect barRect() const;
    QRect speedRect() const;

    Look m_look;
    int m_value = 0;
    QString m_speedText;
};
