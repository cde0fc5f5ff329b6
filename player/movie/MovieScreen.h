#pragma once

#include <QWidget>

class MovieControlBar;
class MovieVideoWidget;
class MovieWatermark;
class MpvCore;
class QLabel;
class QTimer;

// What the student sees of the movie: the picture with the watermark and a
// message over it, and the control bar below. It moves between the movie
// window and the full-screen window as one piece.
class MovieScreen : public QWidget
{
    Q_OBJECT
public:
    MovieScreen(MpvCore *core, QWidget *parent = nullptr);

    MovieVideoWidget *Video() const { return m_video; }
    MovieControlBar *Bar() const { return m_bar; }
    MovieWatermark *Watermark() const { return m_watermark; }

    // The text over a black curtain: what stood on the screen before (the
    // last frame of the previous video) does not stay behind it.
    void ShowMessage(const QString &text);
    void HideMessage();
    bool IsCurtainShown() const;
    QString Message() const;
    // A passing state (the video waiting for its download), under any message.
    void ShowStatus(const QString &text);
    QString Status() const;
    // In full screen the bar and the pointer go while the mouse rests.
    void SetControlsAutoHide(bool autoHide);
    void SetControlsHideDelay(int milliseconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ShowControls();
    void HideControls();
    void PlaceMessage();

    MovieVideoWidget *m_video;
    MovieControlBar *m_bar;
    MovieWatermark *m_watermark;
    QLabel *m_message;
    QWidget *m_curtain;
    QLabel *m_status;
    QTimer *m_hideTimer;
    bool m_autoHide = false;
};
