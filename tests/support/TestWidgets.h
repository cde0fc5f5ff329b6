#pragma once

#include <QString>
#include <QWidget>
#include <QtGlobal>

// The named child of a form; a test cannot go on without it, so a missing one
// ends the test program with its name.
template<typename T>
T *child(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}
