#pragma once

#include <QString>

// Follows an internal page address such as "page:/user/download::3": from the
// main window, each segment switches the current object to the named sub-page
// (queued SwitchPage) and continues with the page registered under that
// name, which receives the segment's parameter (queued ParseParam). Anything
// not starting with "page:/" is ignored; an unknown name ends the walk.
class PageRouter
{
public:
    static void Route(const QString &address);
};
