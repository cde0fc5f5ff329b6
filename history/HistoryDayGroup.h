#pragma once

#include <QDate>
#include <QString>

// The five day groups of the history, newest first. 0 means "no group yet".
class HistoryDayGroup
{
public:
    enum Group { None = 0, Today = 1, Yesterday = 2, ThisWeek = 3, ThisMonth = 4, Earlier = 5 };

    // The group of a watch day seen from `today`. An invalid day is Earlier;
    // a day after today (a clock set back since, or a server ahead of us)
    // counts as today so that it never opens a second "this week" heading
    // above today's.
    static Group Of(const QDate &watchDay, const QDate &today);
    static QString Title(Group group);
    // The heading colour, with the trailing ";" the style texts expect.
    static QString Colour(Group group);
};
