#pragma once

#include <QSqlDatabase>

// The student's own study tables in the user database (coverage of what was
// watched, notes at a second, a loop per lesson), beside the school's tables
// and never part of them: they are made on first use, carry a version of
// their own in StudySchema, and are not among the tables whose absence makes
// the whole file count as damaged. A study table that lacks a column it
// needs is renamed aside ("<table>-damaged-<time>") and made anew; the
// school's tables are never touched.
class StudyTables
{
public:
    static constexpr int kVersion = 1;

    // Opens the current student's database with the study tables in place.
    static bool Open(QSqlDatabase &db);
    // Makes or repairs the tables in an open database.
    static bool Ensure(QSqlDatabase &db);
    // Each file's tables are checked once a process; tests that damage a
    // file afterwards ask for the check again.
    static void ForgetChecked();
};
