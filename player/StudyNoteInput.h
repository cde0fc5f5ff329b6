#pragma once

#include <QString>

class QWidget;

// Asks the student for a note's line. Tests answer the next question in
// advance instead of a dialog showing.
class StudyNoteInput
{
public:
    // False when the student cancelled.
    static bool Ask(QWidget *parent, const QString &label, QString *text);
    static void SetNextAnswer(bool accepted, const QString &text);
};
