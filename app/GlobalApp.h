#pragma once

#include <QApplication>

// The client's application object. The main window's resize bands reach it
// through the main window itself; child native windows that cover a band are
// handled there too, so nothing needs overriding here yet.
class GlobalApp : public QApplication
{
    Q_OBJECT
public:
    GlobalApp(int &argc, char **argv);
};
