#pragma once

// Hands the main window's makers for the catalogue ("lessons") and the user
// centre ("user") to TopPageFactory; called in start-up before the main
// window is made.
void SetWebPageMakers();
