/*
 * Sorts a watch day into a heading group counted back from today, and gives each group its heading
 * text and colour; None and Earlier share both fallbacks.
 */
#include "history/HistoryDayGroup.h"

HistoryDayGroup::Group HistoryDayGroup::Of(const QDate &watchDay, const QDate &today)
{
    // A missing date on either side cannot be placed, so it falls to the oldest group.
    if (!watchDay.isValid() || !today.isValid())
        return Earlier;
    // A day after today also counts as today.
    if (watchDay >= today)
        return Today;
    if (watchDay == today.addDays(-1))
        return Yesterday;
    // With Yesterday already taken, this covers 2 to 7 days back; 10 days back falls through to
    // ThisMonth, and 31 to Earlier.
    if (watchDay >= today.addDays(-7))
        return ThisWeek;
    if (watchDay >= today.addDays(-30))
        return ThisMonth;
    return Earlier;
}

QString HistoryDayGroup::Title(Group group)
{
    switch (group) {
    case Today:
        return QStringLiteral("今天");
    case Yesterday:
        return QStringLiteral("昨天");
    case ThisWeek:
        return QStringLiteral("本周");
    case ThisMonth:
        return QStringLiteral("本月");
    case None:
    case Earlier:
        break;
    }
    return QStringLiteral("更早以前");
}

QString HistoryDayGroup::Colour(Group group)
{
    switch (group) {
    case Today:
        // Each colour string carries its trailing semicolon.
        return QStringLiteral("#0e9d5d;");
    case Yesterday:
    case ThisWeek:
    case ThisMonth:
        return QStringLiteral("#ff8400;");
    case None:
    case Earlier:
        break;
    }
    return QStringLiteral("#999999;");
}
