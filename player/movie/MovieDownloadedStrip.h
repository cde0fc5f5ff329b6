#pragma once

#include <QPair>
#include <QVector>
#include <QWidget>

// The lighter strip along the progress line that shows which parts of a
// lesson still downloading are on disk. It lies over the line it belongs
// to, follows its size and lets every click through.
class MovieDownloadedStrip : public QWidget
{
    Q_OBJECT
public:
    explicit MovieDownloadedStrip(QWidget *line);

    // [from, to) fractions of the lesson; empty hides the strip.
    void SetParts(const QVector<QPair<double, double>> &parts);
    QVector<QPair<double, double>> Parts() const { return m_parts; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<QPair<double, double>> m_parts;
};
