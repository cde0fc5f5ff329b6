#pragma once

#include <QMessageBox>
#include <QString>

// The question whether to update now. Tests answer it in advance instead of
// clicking a real message box.
class UpdatePrompt
{
public:
    static QString Caption();
    static QString Text();

    // Asks on the calling (GUI) thread with a modal question box without
    // owner; true when the student chose OK.
    static bool Ask();

    // The next Ask returns this button without showing anything;
    // QMessageBox::NoButton clears a pending answer.
    static void SetNextAnswer(QMessageBox::StandardButton button);
};
