#pragma once

#include "store/CoverageRanges.h"

#include <QList>
#include <QWidget>

class QSlider;

// Drawn over the progress line without taking its clicks: a thin strip at
// its foot with the watched seconds lit, a tick at each note's second, and
// the repeated passage shaded.
class MovieStudyStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kStripHeight = 3;

    explicit MovieStudyStrip(QSlider *slider);

    void SetCoverage(const CoverageRanges &covered);
    void SetMarks(const QList<int> &seconds);
    // b < 0: only A is set so far; a < 0: no loop.
    void SetLoop(int a, int b);

    const CoverageRanges &Coverage() const { return m_covered; }
    const QList<int> &Marks() const { return m_marks; }
    int LoopA() const { return m_loopA; }
    int LoopB() const { return m_loopB; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int XOf(int second) const;

    QSlider *m_slider;
    CoverageRanges m_covered;
    QList<int> m_marks;
    int m_loopA = -1;
    int m_loopB = -1;
};
