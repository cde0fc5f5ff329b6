#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// Progress cell of a video row: a thin bar (green when the video is on the
// disk, orange while it downloads, grey while paused) and, while downloading,
// the current speed.
class DownloadProgressItem : public QWidget
{
    Q_OBJECT
public:
    enum Look { Finished, Running, Paused };

    DownloadProgressItem(Look look, int value, QWidget *parent = nullptr);

    void SetLook(Look look);
    Look CurrentLook() const { return m_look; }
    void SetValue(int value);
    int Value() const;
    // `text` as SpeedText gives it; shown after the speed mark.
    void SetSpeedText(const QString &text);
    QString SpeedLabelText() const;
    bool IsSpeedShown() const;

private:
    QProgressBar *m_bar;
    QWidget *m_speedBox = nullptr;
    QLabel *m_speed = nullptr;
    Look m_look;
};
