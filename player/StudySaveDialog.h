#pragma once

#include <QString>

class QWidget;

// The save dialog of the notes' export. Tests answer the next question in
// advance instead of a dialog showing.
class StudySaveDialog
{
public:
    // The chosen path, empty when the student cancelled.
    static QString Ask(QWidget *parent, const QString &suggestedPath);
    static void SetNextAnswer(const QString &path);
};
