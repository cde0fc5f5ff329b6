/*
 * A fixed day lives in a function-local static; while it is invalid, Today reads the wall clock.
 */
#include "history/HistoryClock.h"

namespace {
QDate &fixedToday()
{
    static QDate day;
    return day;
}
} // namespace

QDate HistoryClock::Today()
{
    return fixedToday().isValid() ? fixedToday() : QDate::currentDate();
}

void HistoryClock::SetToday(const QDate &today)
{
    fixedToday() = today;
}
