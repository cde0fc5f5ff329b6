#pragma once

#include <QWidget>

class QTimer;

// The student's name written faintly over the picture; it moves now and then
// so that no fixed spot can be cropped away from a recording.
class MovieWatermark : public QWidget
{
    Q_OBJECT
public:
    explicit MovieWatermark(QWidget *parent);

    void SetText(const QString &text);
    QString Text() const { return m_text; }
    void SetOpacity(double opacity);
    void SetInterval(int milliseconds);
    // Moves to a new random place inside the parent.
    void Move();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_text;
    double m_opacity = 0.2;
    QTimer *m_timer;
};
