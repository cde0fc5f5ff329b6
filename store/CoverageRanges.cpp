#include "store/CoverageRanges.h"

#include <QStringList>

#include <algorithm>

CoverageRanges CoverageRanges::Parse(const QString &text, bool *repaired)
{
    CoverageRanges set;
    bool dropped = false;
    const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const int dash = piece.indexOf(QLatin1Char('-'));
        bool startOk = false;
        bool endOk = false;
        const int start = dash > 0 ? piece.left(dash).toInt(&startOk) : -1;
        const int end = dash > 0 ? piece.mid(dash + 1).toInt(&endOk) : -1;
        if (!startOk || !endOk || start < 0 || end <= start) {
            dropped = true;
            continue;
        }
        set.Add(start, end);
    }
    if (repaired)
        *repaired = dropped || set.ToText() != text;
    return set;
}

void CoverageRanges::Add(int start, int end)
{
    if (start < 0)
        start = 0;
    if (end <= start)
        return;
    // The first range that ends at or after the new start can touch it.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), start,
                                  [](const Range &range, int value) { return range.second < value; });
    auto last = first;
    while (last != m_ranges.end() && last->first <= end) {
        start = std::min(start, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    const int index = int(first - m_ranges.begin());
    m_ranges.erase(first, last);
    m_ranges.insert(index, Range(start, end));
}

void CoverageRanges::Add(const CoverageRanges &other)
{
    for (const Range &range : other.m_ranges)
        Add(range.first, range.second);
}

QString CoverageRanges::ToText() const
{
    QStringList pieces;
    pieces.reserve(m_ranges.size());
    for (const Range &range : m_ranges)
        pieces << QStringLiteral("%1-%2").arg(range.first).arg(range.second);
    return pieces.join(QLatin1Char(','));
}

bool CoverageRanges::Covers(int second) const
{
    for (const Range &range : m_ranges) {
        if (second < range.first)
            return false;
        if (second < range.second)
            return true;
    }
    return false;
}

int CoverageRanges::CoveredSeconds(int length) const
{
    qint64 total = 0;
    for (const Range &range : m_ranges) {
        const int end = length > 0 ? std::min(range.second, length) : range.second;
        if (end > range.first)
            total += end - range.first;
    }
    return int(std::min<qint64>(total, INT_MAX));
}

int CoverageRanges::Percent(int length) const
{
    if (length <= 0)
        return 0;
    return int(qint64(CoveredSeconds(length)) * 100 / length);
}

int CoverageRanges::FirstUncovered(int length) const
{
    if (length <= 0)
        return -1;
    int gapStart = 0;
    for (const Range &range : m_ranges) {
        if (range.first >= length)
            break;
        if (range.first - gapStart >= kMinGapSeconds)
            return gapStart;
        gapStart = std::max(gapStart, range.second);
    }
    return length - gapStart >= kMinGapSeconds ? gapStart : -1;
}
