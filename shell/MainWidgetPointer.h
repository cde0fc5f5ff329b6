#pragma once

class QWidget;

// The one main window, or nullptr before it exists (and after it is gone).
void SetMainWidget(QWidget *widget);
QWidget *MainWidgetInstance();
