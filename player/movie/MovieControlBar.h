#pragma once

#include <QWidget>

class MovieDownloadedStrip;
class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

// The skin's control bar under the picture. It only reports what the student
// pressed; the movie decides what each press does.
class MovieControlBar : public QWidget
{
    Q_OBJECT
    // Room the bar leaves free at its right end, set by the skin: the page
    // that supplies the skin may float something over the movie's edge.
    Q_PROPERTY(int rightInset READ RightInset WRITE SetRightInset)
public:
    static const QList<double> &Speeds();

    explicit MovieControlBar(QWidget *parent = nullptr);

    void SetPlaying(bool playing);
    void SetPosition(double seconds);
    void SetDuration(double seconds);
    void SetVolume(int volume);
    void SetMuted(bool muted);
    void SetSpeed(double speed);
    void SetFullScreen(bool fullScreen);
    void SetFullScreenAllowed(bool allowed);
    // The parts of the lesson on disk, for one still downloading; empty when none.
    void SetDownloadedParts(const QVector<QPair<double, double>> &parts);
    MovieDownloadedStrip *DownloadedStrip() const { return m_downloaded; }
    int RightInset() const { return m_rightInset; }
    QSlider *SeekSlider() const { return m_seek; }
    // A button of the movie's other tools, placed after the time, before the
    // volume.
    void AddTool(QWidget *tool);
    void SetRightInset(int pixels);

signals:
    void playPauseClicked();
    void stopClicked();
    void previousClicked();
    void nextClicked();
    void backwardClicked();
    void forwardClicked();
    void fullScreenClicked();
    void openFolderClicked();
    void seekRequested(double seconds);
    void volumeChanged(int volume);
    void muteClicked();
    void speedChosen(double speed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *AddButton(const QString &objectName, const QString &toolTip, const QIcon &icon);
    void UpdateTimeLabel();

    QToolButton *m_playPause;
    QToolButton *m_mute;
    QToolButton *m_fullScreen;
    QSlider *m_seek;
    MovieDownloadedStrip *m_downloaded;
    QSlider *m_volume;
    QLabel *m_time;
    QComboBox *m_speed;
    double m_position = 0;
    double m_duration = 0;
    bool m_dragging = false;
    int m_rightInset = 0;
};
