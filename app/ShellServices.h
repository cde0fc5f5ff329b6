#pragma once

// Hands the shell's main window the program's single-instance hand-over and
// updater library (MainWidgetServices). Called once before the window is made.
void ProvideShellServices();
