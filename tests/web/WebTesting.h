#pragma once

#include <QString>
#include <QVariant>

class QWebFrame;

// Runs script in the frame and returns its value.
QVariant Evaluate(QWebFrame *frame, const QString &script);
// Whether the frame's document sees the script object.
bool SeesBridge(QWebFrame *frame);
