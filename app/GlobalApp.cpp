/*
 * Builds the client's QApplication from the command line, adding nothing to it.
 */
#include "app/GlobalApp.h"

GlobalApp::GlobalApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
}
