#pragma once

#include <QDate>

// "Today" for the day headings. The wall clock unless a test or a benchmark
// fixes the day, so that "yesterday" and "this week" can be checked on any date.
class HistoryClock
{
public:
    static QDate Today();
    // An invalid date goes back to the wall clock.
    static void SetToday(const QDate &today);
};
