#pragma once

class QApplication;
class QTranslator;

// The embedded translation and style sheet. Each shows the "Error" box itself
// when its resource is missing; the caller then exits with code 1.
bool LoadTranslation(QTranslator &translator);
bool LoadStyleSheet(QApplication &application);

// Plug-ins, scripts and script clipboard access for every web view.
void ApplyGlobalWebSettings();
