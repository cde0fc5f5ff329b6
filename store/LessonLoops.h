#pragma once

#include <QString>

// The passage a student repeats in a lesson: from second `a` to second `b`,
// played `count` times in all when reached from before `a` (0: for ever).
struct LessonLoop
{
    QString videoId;
    int a = 0;
    int b = 0;
    int count = 0;

    bool IsValid() const { return !videoId.isEmpty() && a >= 0 && b > a && count >= 0; }
};

// LessonLoop rows of the current student, one loop per lesson.
class LessonLoops
{
public:
    // The stored loop, repaired when read (B before A swapped, a negative
    // count made endless) or refused (A equal to B, outside the lesson's
    // `length` when it is known): an invalid loop then. Logged once.
    static LessonLoop Read(const QString &videoId, int length);
    // False for a loop that is not valid (nothing is stored then).
    static bool Write(const LessonLoop &loop);
    static bool Clear(const QString &videoId);
};
