#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// The whole seconds of a lesson that were really played: sorted, merged
// ranges [start, end) written as "start-end,start-end". Overlapping and
// touching pieces always become one range, so the text of a set is unique.
class CoverageRanges
{
public:
    using Range = QPair<int, int>;

    // A lesson counts as watched from this share of its length on.
    static constexpr int kWatchedPercent = 90;
    // Gaps shorter than this are left to rounding (pieces meet on whole
    // seconds) and to the player starting a lesson at its first second; the
    // search for the first unwatched second steps over them.
    static constexpr int kMinGapSeconds = 2;

    CoverageRanges() = default;

    // Reads stored text. Pieces that are not "start-end" with 0 <= start <
    // end are dropped, the rest sorted and merged; `repaired` tells whether
    // the text was anything but the canonical form of what was kept.
    static CoverageRanges Parse(const QString &text, bool *repaired = nullptr);

    void Add(int start, int end);
    void Add(const CoverageRanges &other);
    bool IsEmpty() const { return m_ranges.isEmpty(); }
    const QVector<Range> &Ranges() const { return m_ranges; }
    QString ToText() const;

    bool Covers(int second) const;
    // Seconds covered inside [0, length) (all of them when length <= 0).
    int CoveredSeconds(int length = 0) const;
    // 0-100, rounded down; 0 for an unknown length.
    int Percent(int length) const;
    bool IsWatched(int length) const { return length > 0 && Percent(length) >= kWatchedPercent; }
    // The first second of [0, length) in a gap of at least kMinGapSeconds
    // (or a gap running to the end), -1 when there is none.
    int FirstUncovered(int length) const;

    bool operator==(const CoverageRanges &other) const { return m_ranges == other.m_ranges; }
    bool operator!=(const CoverageRanges &other) const { return !(*this == other); }

private:
    QVector<Range> m_ranges;
};
