#pragma once

#include <QString>

// All notes of a class as one Markdown text: the class title, then each
// lesson that has notes under its title as a heading, one "- mm:ss text"
// line per note in the order of the seconds. Minutes run past 59 for long
// lessons, so the stamp always reads as minutes and seconds.
class NotesMarkdown
{
public:
    static QString Stamp(int second);
    // Empty text when the class has no notes (or the database cannot be read).
    static QString ForClass(const QString &classId);
    // Writes the text whole or not at all.
    static bool Save(const QString &path, const QString &markdown);
};
