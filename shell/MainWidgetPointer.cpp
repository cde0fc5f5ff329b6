/*
 * Stores the main window in a function-local QPointer, so MainWidgetInstance returns nullptr once
 * that widget is destroyed.
 */
#include "shell/MainWidgetPointer.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> &mainWidget()
{
    static QPointer<QWidget> widget;
    return widget;
}
} // namespace

void SetMainWidget(QWidget *widget)
{
    mainWidget() = widget;
}

QWidget *MainWidgetInstance()
{
    return mainWidget().data();
}
