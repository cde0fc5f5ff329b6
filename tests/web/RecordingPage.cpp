/*
 * Registers under a non-empty name only; with no name, as for the main window, nothing is
 * registered.
 */
#include "tests/web/RecordingPage.h"

#include "core/PageRegistry.h"

RecordingPage::RecordingPage(const QString &registeredName, QWidget *parent)
    : QWidget(parent)
{
    if (!registeredName.isEmpty())
        RegisterPage(registeredName, this);
}
