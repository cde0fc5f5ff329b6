/*
 * Keeps a sorted list of disjoint half-open second ranges, merged on every Add, and converts it to
 * and from comma-separated text. Parse rebuilds the set through Add and reports whether the input
 * differed from what ToText would write. The query methods walk the sorted ranges once to measure
 * coverage or find the first real gap.
 */
#include "store/CoverageRanges.h"

#include <QStringList>

#include <algorithm>

namespace {
// Digits only, without a leading zero: the form ToText writes.
bool isCanonicalNumber(const QStringRef &text)
{
    // For example, "12" passes, while "012" and "+12" fail.
    if (text.isEmpty() || (text.size() > 1 && text.at(0) == QLatin1Char('0')))
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
} // namespace

CoverageRanges CoverageRanges::Parse(const QString &text, bool *repaired)
{
    // Lists read thousands of these at once: no text is built while reading.
    CoverageRanges set;
    bool canonical = true;
    const QVector<QStringRef> pieces = text.splitRef(QLatin1Char(','));
    for (const QStringRef &piece : pieces) {
        if (piece.isEmpty()) {
            // An empty piece is canonical only when the whole text is empty; "1-2,,3-4" or a
            // trailing comma marks the text as repaired.
            canonical = canonical && text.isEmpty();
            continue;
        }
        const int dash = piece.indexOf(QLatin1Char('-'));
        bool startOk = false;
        bool endOk = false;
        // A piece needs a dash after at least one character; otherwise both values stay -1,
        // nothing is ok, and the piece is dropped (so "-5-9" is dropped).
        const QStringRef startText = dash > 0 ? piece.left(dash) : QStringRef();
        const QStringRef endText = dash > 0 ? piece.mid(dash + 1) : QStringRef();
        const int start = dash > 0 ? startText.toInt(&startOk) : -1;
        const int end = dash > 0 ? endText.toInt(&endOk) : -1;
        if (!startOk || !endOk || start < 0 || end <= start) {
            canonical = false;
            continue;
        }
        // In order and apart from the last range: appended as it is.
        if (!set.m_ranges.isEmpty() && start <= set.m_ranges.constLast().second)
            canonical = false;
        else if (!isCanonicalNumber(startText) || !isCanonicalNumber(endText))
            canonical = false;
        // Overlapping, touching or out-of-order pieces are still merged; for example, "0-5,5-9"
        // becomes 0-9 and is reported as repaired.
        set.Add(start, end);
    }
    if (repaired)
        *repaired = !canonical;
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
    // Multiplies in 64 bits before dividing; 179 covered seconds of 200 gives 89, just short of
    // kWatchedPercent.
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
        // Short gaps are stepped over. For example, with [1,60),[61,100) and length 120, the
        // one-second gaps at 0 and 60 are skipped and 100 is returned.
        if (range.first - gapStart >= kMinGapSeconds)
            return gapStart;
        gapStart = std::max(gapStart, range.second);
    }
    return length - gapStart >= kMinGapSeconds ? gapStart : -1;
}
