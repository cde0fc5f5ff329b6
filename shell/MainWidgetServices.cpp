/*
 * Keeps one process-wide copy of the services in a function-local static; Set replaces the whole
 * copy, and Current returns a reference to it.
 */
#include "shell/MainWidgetServices.h"

namespace {
MainWidgetServices &current()
{
    static MainWidgetServices services;
    return services;
}
} // namespace

void MainWidgetServices::Set(const MainWidgetServices &services)
{
    current() = services;
}

const MainWidgetServices &MainWidgetServices::Current()
{
    return current();
}
